// zp.bmp and fp.dat around a read.
#include "CardLibFixture.h"
#include "Deadline.h"
#include "DiskFull.h"

#include <DirectoryOverride.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace cardlib_test {
namespace {

using vreader::makeCardText;

class CardFilesTest : public CardLibTest {
protected:
    void SetUp() override {
        CardLibTest::SetUp();
        ASSERT_TRUE(QRV_ReaderInit(kPort));
        for (int i = 0; i < 1024; ++i)
            m_fp[static_cast<size_t>(i)] = static_cast<unsigned char>(i % 251 + 1); // no zero
    }

    // A card with 1024 bytes of 0xEE, so its leftovers would show.
    void readEarlierCard() {
        std::array<unsigned char, 1024> earlier{};
        earlier.fill(0xEE);
        ASSERT_EQ(read(makeCardText(sampleResident()), earlier.data(), 1024), 0);
        ASSERT_EQ(readFile("fp.dat").size(), 1024u);
    }

    std::vector<unsigned char> expectedFile(int bytes) const {
        std::vector<unsigned char> v(1024, 0);
        std::copy_n(m_fp.begin(), bytes, v.begin());
        return v;
    }

    // Takes write access to the working directory away from this thread (as root too);
    // false when it stays writable, so the test cannot show what it is about.
    bool makeWorkingDirectoryReadOnly() {
        namespace fs = std::filesystem;
        dropDirectoryOverride(); // the library runs on this thread
        fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec);
        std::error_code refused;
        if (!fs::create_directory("probe", refused))
            return true;
        fs::remove("probe");
        return false;
    }

    std::array<unsigned char, 1024> m_fp{};
};

TEST_F(CardFilesTest, FingerprintFileHoldsTheReportedBytesOfThisCardOnly) {
    enum Kind { Resident, Permit, Foreigner };
    constexpr int kNoOverride = INT_MIN + 1;
    struct Case {
        const char *what;
        Kind kind;
        int cardBytes;
        int reported;  // what the reader reports as the length
        int fileBytes; // -1: no fp.dat
    };
    const Case cases[] = {
        {"two templates", Resident, 1024, kNoOverride, 1024},
        {"one template", Resident, 512, kNoOverride, 512},
        {"permit", Permit, 700, kNoOverride, 700},
        {"no templates", Resident, 0, kNoOverride, -1},
        {"foreigner's card", Foreigner, 1024, kNoOverride, -1},
        {"reported below the data", Resident, 1024, 100, 100},
        {"reported negative", Resident, 1024, -1, -1},
        {"reported INT_MIN", Resident, 1024, INT_MIN, -1},
        {"reported 1025", Resident, 1024, 1025, 1024},
        {"reported INT_MAX", Resident, 1024, INT_MAX, 1024},
        {"reported above the data", Resident, 300, 2000, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        readEarlierCard();
        vreader::CardTextBlock text =
            c.kind == Foreigner ? makeCardText(sampleForeigner()) : makeCardText([&] {
                auto r = sampleResident();
                r.permit = c.kind == Permit;
                return r;
            }());
        if (c.reported != kNoOverride)
            vreader_override_fp_length(c.reported);
        EXPECT_EQ(read(text, m_fp.data(), c.cardBytes), static_cast<int>(c.kind));
        vreader_clear_fp_length_override();
        if (c.fileBytes < 0) {
            EXPECT_FALSE(exists("fp.dat"));
            continue;
        }
        EXPECT_EQ(readFile("fp.dat"), expectedFile(c.fileBytes));
        struct stat st;
        ASSERT_EQ(::stat("fp.dat", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the holder's templates: owner only";
    }
}

// Templates that do not reach fp.dat are reported through QRV_Get, and the card is read
// all the same: the window must not take such a card for one without fingerprints.
TEST_F(CardFilesTest, TemplatesThatCannotBeStoredAreReportedNotDropped) {
    namespace fs = std::filesystem;
    struct Case {
        const char *what;
        void (*prepare)();
        bool fileAfter; // an fp.dat of some kind stays (what the fault left in the way)
    };
    const Case cases[] = {
        {"disk full after 512 bytes", [] { diskfull::fillFor("fp.dat", 512); }, false},
        {"disk full", [] { diskfull::fillFor("fp.dat", 0); }, false},
        // A directory in the way that the removal cannot delete: even root cannot write it.
        {"a directory in the way",
         [] {
             fs::remove("fp.dat");
             fs::create_directories("fp.dat/inside");
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        readEarlierCard();
        c.prepare();
        EXPECT_EQ(read(makeCardText(sampleResident()), m_fp.data(), 1024), 0);
        diskfull::clear();
        EXPECT_EQ(QRV_Get(), QRV_FINGERPRINTS_NOT_STORED);
        EXPECT_EQ(slot(QRV_GetName), slotOf(padded("张三丰", 15), QRV_GetName));
        struct stat st;
        EXPECT_EQ(::lstat("fp.dat", &st) == 0, c.fileAfter);
        if (c.fileAfter) {
            EXPECT_FALSE(S_ISREG(st.st_mode)) << "no part of the templates is left behind";
        }
        fs::remove_all("fp.dat");

        // The next card without the fault is stored again, and says nothing of the last one.
        EXPECT_EQ(read(makeCardText(sampleResident()), m_fp.data(), 1024), 0);
        EXPECT_NE(QRV_Get(), QRV_FINGERPRINTS_NOT_STORED);
        EXPECT_EQ(readFile("fp.dat"), expectedFile(1024));
    }

    // A card without templates, and a foreigner's card, with the disk full: nothing was to
    // be stored, so nothing is reported.
    diskfull::fillFor("fp.dat", 0);
    EXPECT_EQ(read(makeCardText(sampleResident())), 0);
    EXPECT_NE(QRV_Get(), QRV_FINGERPRINTS_NOT_STORED);
    EXPECT_EQ(read(makeCardText(sampleForeigner()), m_fp.data(), 1024), 2);
    EXPECT_NE(QRV_Get(), QRV_FINGERPRINTS_NOT_STORED);
    diskfull::clear();
}

// A link under a card file's name is removed, never followed: neither the photo decoder
// nor the fingerprint step writes through it, even when it points nowhere yet.
TEST_F(CardFilesTest, LinksUnderTheCardFilesNamesAreRemovedNotFollowed) {
    std::filesystem::create_directory("elsewhere");
    std::filesystem::create_symlink("elsewhere/templates", "fp.dat");
    std::filesystem::create_symlink("elsewhere/photo", "zp.bmp");
    EXPECT_EQ(read(makeCardText(sampleResident()), m_fp.data(), 1024), 0);
    EXPECT_NE(QRV_Get(), QRV_FINGERPRINTS_NOT_STORED);
    EXPECT_TRUE(std::filesystem::is_empty("elsewhere"));
    EXPECT_FALSE(std::filesystem::is_symlink("fp.dat"));
    EXPECT_EQ(readFile("fp.dat"), expectedFile(1024));

    std::filesystem::remove("fp.dat");
    std::filesystem::create_symlink("elsewhere/templates", "fp.dat");
    QRV_ReaderFree(kPort);
    EXPECT_FALSE(std::filesystem::is_symlink("fp.dat"));
    EXPECT_TRUE(std::filesystem::is_empty("elsewhere"));
}

TEST_F(CardFilesTest, FifosInTheWayNeverBlockAReadOrTheRelease) {
    ASSERT_EQ(::mkfifo("zp.bmp", 0600), 0);
    ASSERT_EQ(::mkfifo("fp.dat", 0600), 0);
    std::atomic<int> result{INT_MIN};
    std::thread reading([&] {
        result = read(makeCardText(sampleResident()), m_fp.data(), 1024);
        QRV_ReaderFree(kPort);
    });
    const auto deadline =
        std::chrono::steady_clock::now() + readerdesk::test::scaled(std::chrono::seconds(20));
    while (result == INT_MIN && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool finished = result != INT_MIN;
    // Let a read stuck on a FIFO go, so that the test can end and say so.
    readerdesk::test::Deadline letGo(std::chrono::seconds(10),
                                     "the read stuck on a FIFO to let go");
    while (result == INT_MIN) {
        letGo.endProgramIfPassed();
        for (const char *name : {"zp.bmp", "fp.dat"}) {
            ::close(::open(name, O_WRONLY | O_NONBLOCK));
            ::close(::open(name, O_RDONLY | O_NONBLOCK));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reading.join();
    ASSERT_TRUE(finished) << "the read blocked on a FIFO";
    EXPECT_EQ(result, 0);
    EXPECT_NE(QRV_Get(), QRV_FINGERPRINTS_NOT_STORED);
    EXPECT_FALSE(exists("zp.bmp")) << "removed, then released";
    EXPECT_FALSE(exists("fp.dat"));
}

TEST_F(CardFilesTest, ReadSucceedsInAReadOnlyWorkingDirectory) {
    if (!makeWorkingDirectoryReadOnly())
        GTEST_SKIP() << "the working directory stays writable for this user";
    EXPECT_EQ(read(makeCardText(sampleResident()), m_fp.data(), 1024), 0);
    EXPECT_FALSE(exists("fp.dat"));
    EXPECT_EQ(QRV_GetCertificatesType(), 0);
    EXPECT_EQ(QRV_Get(), QRV_FINGERPRINTS_NOT_STORED);
}

// fp.dat of an earlier card that the removal cannot take away (a working directory that
// became read-only): rewritten whole and owner-only for a card with templates, reported for
// a card without, never passed off as this card's.
TEST_F(CardFilesTest, StaleFingerprintFileThatCannotBeRemovedIsRewrittenOrReported) {
    namespace fs = std::filesystem;
    readEarlierCard();
    ASSERT_EQ(::chmod("fp.dat", 0644), 0);
    if (!makeWorkingDirectoryReadOnly())
        GTEST_SKIP() << "the working directory stays writable for this user";

    EXPECT_EQ(read(makeCardText(sampleResident()), m_fp.data(), 512), 0);
    EXPECT_NE(QRV_Get(), QRV_FINGERPRINTS_NOT_STORED);
    EXPECT_EQ(readFile("fp.dat"), expectedFile(512)) << "no byte of the earlier card's";
    struct stat st;
    ASSERT_EQ(::stat("fp.dat", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(read(makeCardText(sampleResident())), 0);
    EXPECT_EQ(QRV_Get(), QRV_FINGERPRINTS_NOT_STORED) << "the file left is not this card's";
    fs::permissions(".", fs::perms::owner_all);
}

} // namespace
} // namespace cardlib_test
