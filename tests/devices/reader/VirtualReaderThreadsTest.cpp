// The reader is shared by the polling thread and the test that steers it.
#include "VirtualReader.h"

#include <sdtapi.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Neither thread waits for the other, so no single round has a predictable result. The test
// therefore checks only totals that hold under every interleaving.
TEST(VirtualReaderThreads, ConcurrentReadsAndControlStayConsistent) {
    // The exact comparison with kRounds at the end needs the call counts to start from zero.
    vreader_reset();
    ASSERT_EQ(SDT_OpenPort(VREADER_DEFAULT_PORT), SDT_OK);
    constexpr int kRounds = 400;
    std::array<unsigned char, 256> text{};
    std::array<unsigned char, 1024> photo{};
    std::array<unsigned char, 1024> fp{};
    std::atomic<int> readCalls{0};
    std::atomic<int> cardsRead{0};

    std::thread reader([&] {
        for (int i = 0; i < kRounds; ++i) {
            unsigned char find[4] = {};
            unsigned char select[8] = {};
            // These buffers belong to the reading thread alone; the outer text, photo and fp are
            // touched only by the steering thread, so the test itself adds no data race.
            std::array<unsigned char, 256> t{};
            std::array<unsigned char, 1024> p{};
            std::array<unsigned char, 1024> f{};
            int tl = 0, pl = 0, fl = 0;
            // A round stops at its first failing step, which keeps selects at or below finds.
            if (SDT_StartFindIDCard(VREADER_DEFAULT_PORT, find, 1) != SDT_FOUND)
                continue;
            if (SDT_SelectIDCard(VREADER_DEFAULT_PORT, select, 1) != SDT_OK)
                continue;
            // The card may be lifted between the select and the read: the read is still a call.
            ++readCalls;
            if (SDT_ReadBaseFPMsg(VREADER_DEFAULT_PORT, t.data(), &tl, p.data(), &pl, f.data(), &fl,
                                  1) == SDT_OK)
                ++cardsRead;
        }
    });
    std::thread steering([&] {
        std::vector<char> log(64);
        for (int i = 0; i < kRounds; ++i) {
            text[0] = static_cast<unsigned char>(i);
            // With 400 rounds the length runs from 0 to 399, within the 1024 bytes of fp.
            vreader_place_card(text.data(), photo.data(), fp.data(), i % 1025);
            vreader_override_fp_length(i);
            vreader_call_log(log.data(), static_cast<int>(log.size()));
            vreader_lift_card();
        }
    });
    reader.join();
    steering.join();

    // Both threads are joined by now, so the counts are final.
    const int finds = vreader_call_count("SDT_StartFindIDCard");
    EXPECT_EQ(finds, kRounds);
    EXPECT_EQ(vreader_call_count("SDT_ReadBaseFPMsg"), readCalls.load());
    EXPECT_LE(cardsRead.load(), readCalls.load());
    EXPECT_LE(vreader_call_count("SDT_SelectIDCard"), finds);
}

} // namespace
