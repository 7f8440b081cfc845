/*
 * Plays both sides of a card reader: vreader_ calls place and lift cards, choose the attached port
 * and force results, while SDT_ calls read the card as a client does. The reader keeps its state
 * outside the fixture, so SetUp resets it and each test opens the port it needs. Reading follows a
 * fixed order of open, find, select and read; readCard() covers the last three, and a placement is
 * good for one read. The call log, call counts and time stamps show afterwards what the reader was
 * asked and when.
 */
#include "VirtualReader.h"
#include "CallLog.h"

#include <sdtapi.h>

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kPort = VREADER_DEFAULT_PORT;

// The lengths start at -7, a value no test expects from the reader, so an output that was never
// written is recognised. The arrays start as zeros, which shows where the written bytes end.
struct Blocks {
    std::array<unsigned char, 256> text{};
    std::array<unsigned char, 1024> photo{};
    std::array<unsigned char, 1024> fp{};
    int textLength = -7;
    int photoLength = -7;
    int fpLength = -7;
};

class VirtualReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        vreader_reset();
        // The text holds each byte value once, so a shifted or swapped byte is noticed. Photo and
        // fingerprint each repeat a value of their own, which exposes one block landing in the
        // other's buffer.
        for (int i = 0; i < 256; ++i)
            m_text[i] = static_cast<unsigned char>(i);
        m_photo.fill(0x5A);
        m_fp.fill(0xC3);
    }

    // An ASSERT inside a helper leaves only the helper: if placing fails, the failure is recorded
    // but the calling test goes on. The default length is the largest the reader accepts.
    void place(int fpLength = 1024) {
        ASSERT_EQ(vreader_place_card(m_text.data(), m_photo.data(), m_fp.data(), fpLength), 0);
    }

    // find, select, read on an open port; returns the read's result.
    int readCard(Blocks &b) {
        // The contents of these two answers are not checked; only the return codes decide whether
        // the next step runs. A failed find gives -1 and a failed select -2, so a test can tell
        // which step stopped the read.
        unsigned char find[4] = {};
        unsigned char select[8] = {};
        if (SDT_StartFindIDCard(kPort, find, 1) != SDT_FOUND)
            return -1;
        if (SDT_SelectIDCard(kPort, select, 1) != SDT_OK)
            return -2;
        return SDT_ReadBaseFPMsg(kPort, b.text.data(), &b.textLength, b.photo.data(),
                                 &b.photoLength, b.fp.data(), &b.fpLength, 1);
    }

    static std::string log() { return readerdesk::test::readerCallLog(); }

    std::array<unsigned char, 256> m_text{};
    std::array<unsigned char, 1024> m_photo{};
    std::array<unsigned char, 1024> m_fp{};
};

TEST_F(VirtualReaderTest, ReadsPlacedCardOncePerPlacement) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    place(512);
    Blocks b;
    ASSERT_EQ(readCard(b), SDT_OK);
    EXPECT_EQ(b.text, m_text);
    EXPECT_EQ(b.photo, m_photo);
    EXPECT_EQ(b.textLength, 256);
    EXPECT_EQ(b.photoLength, 1024);
    EXPECT_EQ(b.fpLength, 512);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(b.fp[i], i < 512 ? 0xC3 : 0x00) << "byte " << i;

    // A card that was read stays silent until it is placed again.
    unsigned char find[4] = {};
    EXPECT_EQ(SDT_StartFindIDCard(kPort, find, 1), SDT_NO_CARD);
    // Lifting alone does not make the card readable again: the find after it still reports no
    // card, and only a new placement brings it back.
    vreader_lift_card();
    EXPECT_EQ(SDT_StartFindIDCard(kPort, find, 1), SDT_NO_CARD);
    place();
    Blocks again;
    EXPECT_EQ(readCard(again), SDT_OK);
    EXPECT_EQ(again.fpLength, 1024);
}

TEST_F(VirtualReaderTest, CardCallsNeedTheOpenPortAndAFoundCard) {
    // The card lies on the reader from the start, so the failures below come from the port or from
    // the order of calls and not from a missing card.
    place();
    unsigned char find[4] = {};
    unsigned char select[8] = {};
    Blocks b;
    EXPECT_EQ(SDT_StartFindIDCard(kPort, find, 1), SDT_PORT_FAILED) << "port not open";
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    EXPECT_EQ(SDT_StartFindIDCard(kPort + 1, find, 1), SDT_PORT_FAILED) << "other port";
    EXPECT_EQ(SDT_SelectIDCard(kPort, select, 1), SDT_SELECT_FAILED) << "select before find";
    EXPECT_EQ(SDT_ReadBaseFPMsg(kPort, b.text.data(), &b.textLength, b.photo.data(), &b.photoLength,
                                b.fp.data(), &b.fpLength, 1),
              SDT_READ_FAILED)
        << "read before select";
    EXPECT_EQ(b.textLength, -7) << "a failed read writes nothing";
    EXPECT_EQ(SDT_ClosePort(kPort), SDT_OK);
    EXPECT_EQ(SDT_StartFindIDCard(kPort, find, 1), SDT_PORT_FAILED) << "closed again";
    EXPECT_EQ(SDT_ClosePort(kPort), SDT_PORT_FAILED);
}

TEST_F(VirtualReaderTest, AnswersOnlyOnTheAttachedPort) {
    // Attached port 0 stands for no reader at all, so opening fails even when 0 itself is asked
    // for. Otherwise the two numbers have to match: a reader on 1005 does not answer on 1001.
    struct Case {
        int attached;
        int opened;
        int expected;
    };
    const Case cases[] = {
        {1001, 1001, SDT_OK},          {1001, 1002, SDT_PORT_FAILED}, {1005, 1005, SDT_OK},
        {1005, 1001, SDT_PORT_FAILED}, {0, 0, SDT_PORT_FAILED},       {0, 1001, SDT_PORT_FAILED},
    };
    for (const Case &c : cases) {
        vreader_reset();
        vreader_set_port(c.attached);
        EXPECT_EQ(SDT_OpenPort(c.opened), c.expected)
            << "attached " << c.attached << ", opened " << c.opened;
    }
    // Detaching the reader closes the port it was open on.
    vreader_reset();
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK) << "opening twice is fine";
    vreader_set_port(0);
    // The card is placed after the reader is detached so that the find has something to report;
    // the result must still be the port failure.
    place();
    unsigned char find[4] = {};
    EXPECT_EQ(SDT_StartFindIDCard(kPort, find, 1), SDT_PORT_FAILED);
}

TEST_F(VirtualReaderTest, ForcedResultReplacesTheCallUntilCleared) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    place();
    unsigned char find[4] = {};
    unsigned char select[8] = {};
    vreader_force_result("SDT_StartFindIDCard", 144);
    EXPECT_EQ(SDT_StartFindIDCard(kPort, find, 1), 144);
    vreader_force_result("SDT_StartFindIDCard", SDT_FOUND);
    EXPECT_EQ(SDT_StartFindIDCard(kPort, find, 1), SDT_FOUND);
    EXPECT_EQ(SDT_SelectIDCard(kPort, select, 1), SDT_SELECT_FAILED)
        << "a forced find does not find the card";
    vreader_clear_forced("SDT_StartFindIDCard");
    EXPECT_EQ(SDT_StartFindIDCard(kPort, find, 1), SDT_FOUND);
    EXPECT_EQ(SDT_SelectIDCard(kPort, select, 1), SDT_OK);
    // The three are the find forced to 144, the find forced to SDT_FOUND and the real one after
    // clearing.
    EXPECT_EQ(vreader_call_count("SDT_StartFindIDCard"), 3) << "forced calls count too";

    vreader_force_result("SDT_OpenPort", 5);
    vreader_reset();
    EXPECT_EQ(SDT_OpenPort(kPort), SDT_OK) << "reset clears forced results";
}

TEST_F(VirtualReaderTest, FingerprintLengthOverrideChangesOnlyTheReportedLength) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    // The reported length may be negative or larger than the 1024-byte buffer, while the reader
    // still writes the card's 300 bytes: index 299 is the last one filled. Code that reads a card
    // therefore has to check the length before using it.
    for (const int reported : {-1, 0, 1500, 1024}) {
        place(300);
        vreader_override_fp_length(reported);
        Blocks b;
        ASSERT_EQ(readCard(b), SDT_OK);
        EXPECT_EQ(b.fpLength, reported);
        EXPECT_EQ(b.fp[299], 0xC3);
        EXPECT_EQ(b.fp[300], 0x00) << "only the card's bytes are written";
    }
    vreader_clear_fp_length_override();
    place(300);
    Blocks b;
    ASSERT_EQ(readCard(b), SDT_OK);
    EXPECT_EQ(b.fpLength, 300);
}

TEST_F(VirtualReaderTest, CallLogListsEveryCallWithPortAndResult) {
    SDT_OpenPort(1003);
    SDT_OpenPort(kPort);
    SDT_ResetSAM(kPort, 1);
    SDT_ClosePort(kPort);
    // A line holds the function, the port and the result, and leaves out other arguments such as
    // the 1 given to SDT_ResetSAM. Port 1003 is not the attached one, hence the 1 of
    // SDT_PORT_FAILED; 144 is SDT_OK.
    const std::string expected = "SDT_OpenPort(1003) = 1\n"
                                 "SDT_OpenPort(1001) = 144\n"
                                 "SDT_ResetSAM(1001) = 144\n"
                                 "SDT_ClosePort(1001) = 144\n";
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(vreader_call_count("SDT_OpenPort"), 2);
    EXPECT_EQ(vreader_call_count("SDT_ClosePort"), 1);
    EXPECT_EQ(vreader_call_count("SDT_SelectIDCard"), 0);

    char small[8];
    std::fill(std::begin(small), std::end(small), 'x');
    // With room for 6 bytes the log gives 5 characters and a terminating zero, yet returns the
    // full length, as snprintf does, so a caller can size its buffer from a first call. The
    // explicit 6 in the next line keeps the zero in the comparison.
    EXPECT_EQ(vreader_call_log(small, 6), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(small, 6), std::string("SDT_O\0", 6));
    EXPECT_EQ(small[6], 'x') << "nothing past the capacity";

    vreader_reset();
    EXPECT_EQ(log(), "");
    EXPECT_EQ(vreader_call_count("SDT_OpenPort"), 0);
}

TEST_F(VirtualReaderTest, CallLogKeepsOnlyTheLatestLinesOfALongRun) {
    // A station polls about twice a second all day; the log must not grow with it.
    SDT_OpenPort(kPort);
    // Each of these lines is 25 bytes long, so the run produces 150000 bytes. The count has to
    // stay high enough to pass VREADER_CALL_LOG_LIMIT, or nothing would be dropped and the test
    // would prove nothing.
    for (int i = 0; i < 6000; ++i)
        SDT_ResetSAM(kPort, 1);
    SDT_ClosePort(kPort);
    const std::string kept = log();
    EXPECT_LE(kept.size(), static_cast<size_t>(VREADER_CALL_LOG_LIMIT));
    // Dropping old lines may cost up to half of the limit but must not empty the log.
    EXPECT_GE(kept.size(), static_cast<size_t>(VREADER_CALL_LOG_LIMIT / 2));
    // rfind from position 0 can match only at the very start. The log must therefore begin with a
    // complete line, and the SDT_OpenPort line that came first must be gone.
    EXPECT_EQ(kept.rfind("SDT_ResetSAM(1001) = 144\n", 0), 0u) << "whole lines only";
    const std::string last = "SDT_ClosePort(1001) = 144\n";
    EXPECT_EQ(kept.substr(kept.size() - last.size()), last);
    EXPECT_EQ(vreader_call_count("SDT_ResetSAM"), 6000) << "counts stay whole";
}

TEST_F(VirtualReaderTest, OtherEntriesAnswerPlausibly) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    char sam[64] = {};
    EXPECT_EQ(SDT_GetSAMIDToStr(kPort, sam, 1), SDT_OK);
    EXPECT_GT(std::string(sam).size(), 0u);

    place(100);
    unsigned char find[4] = {};
    unsigned char select[8] = {};
    ASSERT_EQ(SDT_StartFindIDCard(kPort, find, 1), SDT_FOUND);
    ASSERT_EQ(SDT_SelectIDCard(kPort, select, 1), SDT_OK);
    unsigned char message[70] = {};
    // Starting at -1 shows that the call sets the length to 0 even though it has no message to
    // deliver.
    int messageLength = -1;
    EXPECT_EQ(SDT_ReadNewAppMsg(kPort, message, &messageLength, 1), SDT_NO_NEW_MESSAGE);
    EXPECT_EQ(messageLength, 0);

    int textLength = 0, photoLength = 0, fpLength = 0;
    // The same find and select still serve this read, so asking for a new message does not use up
    // the placement.
    ASSERT_EQ(SDT_ReadBaseFPMsgToFile(kPort, "t.bin", &textLength, "p.bin", &photoLength, "f.bin",
                                      &fpLength, 1),
              SDT_OK);
    const auto size = [](const char *path) {
        // Opening at the end makes tellg() the file size. For a file that could not be opened it
        // gives -1, which matches none of the sizes below.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        return static_cast<int>(in.tellg());
    };
    EXPECT_EQ(size("t.bin"), 256);
    EXPECT_EQ(size("p.bin"), 1024);
    // The fingerprint file holds just the card's 100 bytes and is not filled up to 1024.
    EXPECT_EQ(size("f.bin"), 100);
    EXPECT_EQ(fpLength, 100);
}

TEST_F(VirtualReaderTest, PlaceCardRejectsBadArguments) {
    struct Case {
        bool text;
        bool photo;
        bool fp;
        int fpLength;
        int expected;
    };
    // A null fingerprint is accepted only with length 0, while text and photo are needed in any
    // case. Lengths from 0 to 1024 are allowed, and 1025 and -1 lie just outside.
    const Case cases[] = {
        {true, true, true, 0, 0},     {true, true, true, 1024, 0}, {true, true, false, 0, 0},
        {true, true, true, 1025, -1}, {true, true, true, -1, -1},  {true, true, false, 1, -1},
        {false, true, true, 10, -1},  {true, false, true, 10, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vreader_place_card(c.text ? m_text.data() : nullptr,
                                     c.photo ? m_photo.data() : nullptr,
                                     c.fp ? m_fp.data() : nullptr, c.fpLength),
                  c.expected)
            << c.text << c.photo << c.fp << " " << c.fpLength;
}

TEST_F(VirtualReaderTest, PlacesCardFilesOfTheThreeBlocks) {
    struct Case {
        int size;
        int expected;
    };
    // A card file is 256 bytes of text, 1024 of photo and then the fingerprint, whose length is
    // whatever remains: 1280 leaves 0, 1792 leaves 512 and 2304 leaves the full 1024. 1279 is one
    // byte short of a photo, 2305 one too many.
    for (const Case c :
         {Case{1279, -1}, Case{1280, 0}, Case{1792, 0}, Case{2304, 0}, Case{2305, -1}}) {
        std::vector<char> bytes(static_cast<size_t>(c.size), 0x11);
        bytes[0] = 0x42;   // first text byte
        bytes[256] = 0x43; // first photo byte
        // The stream is a temporary that is closed at the end of this statement, so the bytes are
        // in the file before the reader opens it.
        std::ofstream("card.bin", std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        vreader_reset();
        ASSERT_EQ(vreader_place_card_file("card.bin"), c.expected) << c.size;
        if (c.expected != 0)
            continue;
        ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
        Blocks b;
        ASSERT_EQ(readCard(b), SDT_OK);
        EXPECT_EQ(b.text[0], 0x42);
        EXPECT_EQ(b.photo[0], 0x43);
        EXPECT_EQ(b.fpLength, c.size - 1280);
    }
    EXPECT_EQ(vreader_place_card_file("missing.bin"), -1);
    EXPECT_EQ(vreader_place_card_file(nullptr), -1);
}

} // namespace

TEST_F(VirtualReaderTest, StampsTheReturnOfEachSuccessfulRead) {
    // Both start at -1 so that the zeros below must have been written by the call.
    long long wall = -1, cpu = -1;
    vreader_last_read_return(&wall, &cpu);
    EXPECT_EQ(wall, 0);
    EXPECT_EQ(cpu, 0);

    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    Blocks failed;
    EXPECT_EQ(readCard(failed), -1) << "no card";
    // A null pointer leaves out a clock the caller does not want.
    vreader_last_read_return(&wall, nullptr);
    EXPECT_EQ(wall, 0) << "a failed read stamps nothing";

    timespec before{};
    // The stamp can be compared only with readings of the same clock. Both are brought to
    // nanoseconds: 12 s and 5 ns become 12000000005.
    clock_gettime(CLOCK_MONOTONIC, &before);
    place();
    Blocks b;
    ASSERT_EQ(readCard(b), SDT_OK);
    timespec after{};
    clock_gettime(CLOCK_MONOTONIC, &after);
    vreader_last_read_return(&wall, &cpu);
    EXPECT_GE(wall, before.tv_sec * 1000000000LL + before.tv_nsec);
    EXPECT_LE(wall, after.tv_sec * 1000000000LL + after.tv_nsec);
    EXPECT_EQ(cpu, 0) << "the processor clock is stamped only when asked for";

    vreader_stamp_processor_clock(1);
    // The earlier read used up its placement, so the card has to be placed again; the port is
    // still open.
    place();
    ASSERT_EQ(readCard(b), SDT_OK);
    vreader_last_read_return(&wall, &cpu);
    EXPECT_GT(cpu, 0);

    vreader_reset();
    vreader_last_read_return(&wall, &cpu);
    EXPECT_EQ(wall, 0);
    EXPECT_EQ(cpu, 0);
    place();
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    ASSERT_EQ(readCard(b), SDT_OK);
    vreader_last_read_return(&wall, &cpu);
    EXPECT_EQ(cpu, 0) << "a reset turns the processor stamp off";
}
