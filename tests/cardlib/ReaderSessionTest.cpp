// Opening the reader, the read sequence with its result codes, release and QRV_Get.
#include "CardLibFixture.h"
#include "PhotoDecode.h"

#include <climits>

namespace cardlib_test {
namespace {

using vreader::makeCardText;

// Adds nothing to CardLibTest but a suite name of its own; the helpers used below without
// declaration, such as read, place, touch and slot, come from the shared header.
class ReaderSessionTest : public CardLibTest {};

// The log is compared as one whole string, so a step added, dropped or moved breaks the test even
// when the card still reads. Finding a card is the one step whose good answer is 159; opening,
// selecting and reading answer 144.
TEST_F(ReaderSessionTest, ReadsAResidentCardThroughTheReader) {
    ASSERT_TRUE(QRV_ReaderInit(kPort));
    ASSERT_EQ(read(makeCardText(sampleResident())), QRV_TYPE_RESIDENT_ID);
    EXPECT_EQ(QRV_GetCertificatesType(), 0);
    EXPECT_EQ(slot(QRV_GetName), slotOf(padded("张三丰", 15), QRV_GetName));
    EXPECT_EQ(callLog(), "SDT_OpenPort(1001) = 144\n"
                         "SDT_StartFindIDCard(1001) = 159\n"
                         "SDT_SelectIDCard(1001) = 144\n"
                         "SDT_ReadBaseFPMsg(1001) = 144\n");
    // Nothing else of the reader is used: no SAM reset, no SAM identity, no new address.
}

// Rows differ in which port has the reader, which port is opened and whether the answer of the
// open call is forced. The neighbours 143 and 145 show that the library compares for equality with
// 144 and does not accept a range.
TEST_F(ReaderSessionTest, InitSucceedsOnlyWhenOpenPortGives144) {
    struct Case {
        const char *what;
        int attachedPort;
        int port;
        // Since 0 stands for no forcing, an open call that answers 0 cannot be a row of this
        // table.
        int forcedOpen; // 0: not forced
        bool opens;
    };
    const Case cases[] = {
        {"attached port", 1001, 1001, 0, true},
        {"another attached port", 1009, 1009, 0, true},
        {"port without reader", 1001, 1002, 0, false},
        {"reader detached", 0, 1001, 0, false},
        {"open gives 159", 1001, 1001, 159, false},
        {"open gives 143", 1001, 1001, 143, false},
        {"open gives 145", 1001, 1001, 145, false},
        {"open gives 1", 1001, 1001, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The reset comes first, because the port and the forced answer of this row are set on top
        // of it.
        vreader_reset();
        vreader_set_port(c.attachedPort);
        if (c.forcedOpen != 0)
            vreader_force_result("SDT_OpenPort", c.forcedOpen);
        EXPECT_EQ(QRV_ReaderInit(c.port), c.opens);
        // The forced answer is dropped before the read, so what the read returns depends on the
        // outcome that init kept and not on an open call that still fails.
        vreader_clear_forced("SDT_OpenPort");
        place(makeCardText(sampleResident()));
        // Both files are planted as leftovers of an earlier read. They must be gone whether or not
        // the port opened, and the card placed here brings no fingerprint data from which fp.dat
        // could be written again.
        touch("zp.bmp");
        touch("fp.dat");
        EXPECT_EQ(QRV_ReadIDCard(c.port), c.opens ? 0 : QRV_READ_NOT_INITIALISED);
        if (!c.opens) {
            EXPECT_EQ(vreader_call_count("SDT_StartFindIDCard"), 0) << "no reader call at -4";
        }
        EXPECT_FALSE(exists("zp.bmp"));
        EXPECT_FALSE(exists("fp.dat"));
    }
}

// Fixes the order inside the read: the old files go first, then the missing init is noticed, and
// only after that would the reader be called. The empty log shows that the last stage is not
// reached.
TEST_F(ReaderSessionTest, ReadBeforeAnyInitGivesMinus4AndStillRemovesFiles) {
    touch("zp.bmp");
    touch("fp.dat");
    place(makeCardText(sampleResident()));
    EXPECT_EQ(QRV_ReadIDCard(kPort), QRV_READ_NOT_INITIALISED);
    EXPECT_FALSE(exists("zp.bmp"));
    EXPECT_FALSE(exists("fp.dat"));
    EXPECT_EQ(callLog(), "");
    EXPECT_EQ(QRV_GetCertificatesType(), -1);
}

// No reader answers on kPort + 1, so the second init fails. The count of 1 belongs to the first,
// good read; the read after the failed init stops with -4 before it looks for a card.
TEST_F(ReaderSessionTest, FailedInitUndoesAnEarlierSuccess) {
    ASSERT_TRUE(QRV_ReaderInit(kPort));
    ASSERT_EQ(read(makeCardText(sampleResident())), 0);
    EXPECT_FALSE(QRV_ReaderInit(kPort + 1));
    EXPECT_EQ(QRV_GetCertificatesType(), -1) << "init forgets the card";
    EXPECT_EQ(read(makeCardText(sampleResident())), QRV_READ_NOT_INITIALISED);
    EXPECT_EQ(vreader_call_count("SDT_StartFindIDCard"), 1);
}

TEST_F(ReaderSessionTest, EachFailingStepGivesItsCodeAndHidesTheLastCard) {
    struct Case {
        const char *entry;
        int result;
        int expected;
        bool readerSilent; // QRV_Get says the reader did not answer
    };
    // The success codes swapped, their neighbours and plain failures. Only "no card" (128)
    // and "not selected" (129) are the card's absence; any other failure of find or select
    // is the reader's own.
    const Case cases[] = {
        {"SDT_StartFindIDCard", 144, QRV_READ_NO_CARD, true},
        {"SDT_StartFindIDCard", 158, QRV_READ_NO_CARD, true},
        {"SDT_StartFindIDCard", 160, QRV_READ_NO_CARD, true},
        {"SDT_StartFindIDCard", 128, QRV_READ_NO_CARD, false},
        {"SDT_StartFindIDCard", 0, QRV_READ_NO_CARD, true},
        {"SDT_StartFindIDCard", 1, QRV_READ_NO_CARD, true},
        {"SDT_SelectIDCard", 159, QRV_READ_NOT_SELECTED, true},
        {"SDT_SelectIDCard", 143, QRV_READ_NOT_SELECTED, true},
        {"SDT_SelectIDCard", 145, QRV_READ_NOT_SELECTED, true},
        {"SDT_SelectIDCard", 129, QRV_READ_NOT_SELECTED, false},
        {"SDT_ReadBaseFPMsg", 159, QRV_READ_NOT_READ, false},
        {"SDT_ReadBaseFPMsg", 143, QRV_READ_NOT_READ, false},
        {"SDT_ReadBaseFPMsg", 145, QRV_READ_NOT_READ, false},
        {"SDT_ReadBaseFPMsg", 65, QRV_READ_NOT_READ, false},
        {"SDT_ReadBaseFPMsg", -1, QRV_READ_NOT_READ, false},
    };
    const auto text = makeCardText(sampleResident());
    std::array<unsigned char, 1024> fp{};
    fp.fill(0x5A);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " = " + std::to_string(c.result));
        vreader_reset();
        ASSERT_TRUE(QRV_ReaderInit(kPort));
        ASSERT_EQ(read(text, fp.data(), 1024), 0);
        ASSERT_TRUE(exists("fp.dat"));
        touch("zp.bmp");

        place(text, fp.data(), 1024);
        vreader_force_result(c.entry, c.result);
        EXPECT_EQ(QRV_ReadIDCard(kPort), c.expected);
        EXPECT_EQ(QRV_Get() == QRV_READER_NOT_ANSWERING, c.readerSilent) << QRV_Get();
        EXPECT_EQ(QRV_GetCertificatesType(), -1);
        char name[24] = {'k', 'e', 'e', 'p'};
        EXPECT_FALSE(QRV_GetName(name, sizeof name));
        EXPECT_EQ(std::string(name, 4), "keep");
        EXPECT_FALSE(exists("zp.bmp"));
        EXPECT_FALSE(exists("fp.dat"));
    }
}

// Covers both ways to have no card: nothing was placed since the port was opened, and the placed
// card was already used up by a read.
TEST_F(ReaderSessionTest, NoCardOnTheReaderGivesMinus1) {
    ASSERT_TRUE(QRV_ReaderInit(kPort));
    EXPECT_EQ(QRV_ReadIDCard(kPort), QRV_READ_NO_CARD);
    // A card is found once per placement: the second read of the same card finds nothing.
    ASSERT_EQ(read(makeCardText(sampleResident())), 0);
    EXPECT_EQ(QRV_ReadIDCard(kPort), QRV_READ_NO_CARD);
    // The failed second read also drops the card that the first one had decoded.
    EXPECT_EQ(QRV_GetCertificatesType(), -1);
}

// Unplugged while open, the reader fails find with a code of its own; plugged in again its
// port is closed until it is opened anew, and then no card is no card again.
TEST_F(ReaderSessionTest, ReaderUnpluggedAndPluggedInAgain) {
    ASSERT_TRUE(QRV_ReaderInit(kPort));
    EXPECT_EQ(QRV_ReadIDCard(kPort), QRV_READ_NO_CARD);
    EXPECT_NE(QRV_Get(), QRV_READER_NOT_ANSWERING);

    vreader_set_port(0);
    EXPECT_EQ(QRV_ReadIDCard(kPort), QRV_READ_NO_CARD);
    EXPECT_EQ(QRV_Get(), QRV_READER_NOT_ANSWERING);
    vreader_set_port(kPort);
    EXPECT_EQ(QRV_ReadIDCard(kPort), QRV_READ_NO_CARD);
    EXPECT_EQ(QRV_Get(), QRV_READER_NOT_ANSWERING) << "the port closed when it went away";

    ASSERT_TRUE(QRV_ReaderInit(kPort));
    EXPECT_EQ(QRV_ReadIDCard(kPort), QRV_READ_NO_CARD);
    EXPECT_NE(QRV_Get(), QRV_READER_NOT_ANSWERING);
    EXPECT_EQ(read(makeCardText(sampleResident())), 0);
    EXPECT_NE(QRV_Get(), QRV_READER_NOT_ANSWERING);
}

// Whether the port is closed depends on the last init alone. With kPort and then kPort + 1 the
// second call fails and cancels the first, so release makes no close call; in the opposite order
// it makes one.
TEST_F(ReaderSessionTest, FreeClosesThePortOnlyWhenInitialised) {
    struct Case {
        const char *what;
        std::vector<int> initPorts; // QRV_ReaderInit calls before the release
        int closeCalls;
    };
    const Case cases[] = {
        {"never initialised", {}, 0},
        {"initialised", {kPort}, 1},
        {"init failed", {kPort + 1}, 0},
        {"init failed after a success", {kPort, kPort + 1}, 0},
        {"init succeeded after a failure", {kPort + 1, kPort}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vreader_reset();
        for (const int port : c.initPorts)
            QRV_ReaderInit(port);
        // The files are removed by every release, including those that have no port to close.
        touch("zp.bmp");
        touch("fp.dat");
        QRV_ReaderFree(kPort);
        EXPECT_EQ(vreader_call_count("SDT_ClosePort"), c.closeCalls);
        if (c.closeCalls == 1) {
            EXPECT_NE(callLog().find("SDT_ClosePort(1001) = 144\n"), std::string::npos);
        }
        EXPECT_FALSE(exists("zp.bmp"));
        EXPECT_FALSE(exists("fp.dat"));
    }
}

// Release closes the port and deletes the files but keeps the decoded card in memory, unlike a new
// init, which forgets it. A caller may therefore release the reader first and fetch the texts
// afterwards.
TEST_F(ReaderSessionTest, CardStaysAvailableAfterFree) {
    ASSERT_TRUE(QRV_ReaderInit(kPort));
    ASSERT_EQ(read(makeCardText(sampleForeigner())), QRV_TYPE_FOREIGNER);
    QRV_ReaderFree(kPort);
    EXPECT_EQ(QRV_GetCertificatesType(), 2);
    EXPECT_EQ(slot(QRV_GetChineseName), slotOf(padded("马丁", 15), QRV_GetChineseName));
}

// The value starts at 0 and changes only when a read gets as far as the photo. Reads that stop
// earlier, before or after a good one, leave it as it was.
TEST_F(ReaderSessionTest, GetReportsTheLastPhotoDecoding) {
    EXPECT_EQ(QRV_Get(), 0) << "before any read";
    ASSERT_TRUE(QRV_ReaderInit(kPort));
    EXPECT_EQ(QRV_ReadIDCard(kPort), QRV_READ_NO_CARD);
    EXPECT_EQ(QRV_Get(), 0) << "a failed read decodes no photo";

    ASSERT_EQ(read(makeCardText(sampleResident())), 0);
    // The same block through PimGetBmp directly: whatever the decoder in the kit makes of
    // it, the read must report that.
    const std::array<unsigned char, 1024> photo{};
    std::vector<unsigned char> bitmap(40000);
    int length = 0;
    const int direct = PimGetBmp(photo.data(), 1024, bitmap.data(), &length);
    // A direct result of 0 would equal the value QRV_Get starts with, and the comparison after it
    // would then prove nothing.
    ASSERT_NE(direct, 0) << "a blank photo block does not decode";
    EXPECT_EQ(QRV_Get(), direct);
    // The card was used up by the read above, so this one stops at the find step and never comes
    // to a photo.
    EXPECT_EQ(QRV_ReadIDCard(kPort), QRV_READ_NO_CARD);
    EXPECT_EQ(QRV_Get(), direct) << "kept until the next photo step";
}

} // namespace
} // namespace cardlib_test
