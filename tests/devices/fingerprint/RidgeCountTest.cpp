#include "RidgeCount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int W = 64, H = 32;

// Vertical ridges 4 pixels wide, 8 apart (ridge at x % 8 < 4); off the finger right of x = 56.
std::vector<std::uint8_t> stripes() {
    std::vector<std::uint8_t> map(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            map[std::size_t(y) * W + x] = x >= 56     ? fpsim::kMapOutside
                                          : x % 8 < 4 ? fpsim::kMapRidge
                                                      : fpsim::kMapValley;
    return map;
}

TEST(RidgeCountTest, CountsTheRidgesBetweenNotTheOnesUnderTheEnds) {
    std::vector<std::uint8_t> map = stripes();
    struct Case {
        float x0, y0, x1, y1;
        int ridges;
    };
    for (const Case &c : {Case{1, 5, 1, 25, 0},     // along one ridge
                          Case{1, 5, 9, 5, 0},      // to the next ridge
                          Case{1, 5, 41, 5, 4},     // ridges at 8, 16, 24, 32 between
                          Case{5, 5, 45, 20, 5},    // valley to valley, slanted
                          Case{1, 5, 60, 5, -1},    // leaves the finger
                          Case{1, 5, 70, 5, -1}}) { // leaves the image
        EXPECT_EQ(fpsim::ridgeCount(map, W, H, c.x0, c.y0, c.x1, c.y1), c.ridges)
            << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
        EXPECT_EQ(fpsim::ridgeCount(map, W, H, c.x1, c.y1, c.x0, c.y0), c.ridges) << "reversed";
    }
    // A one-pixel hole across a ridge and a speck in a valley do not change the count.
    for (int y = 0; y < H; ++y)
        map[std::size_t(y) * W + 17] = fpsim::kMapValley;
    map[5 * W + 22] = fpsim::kMapRidge;
    EXPECT_EQ(fpsim::ridgeCount(map, W, H, 1, 5, 41, 5), 4);
    EXPECT_EQ(fpsim::ridgeCount({}, W, H, 1, 5, 41, 5), -1);
}

TEST(RidgeCountTest, NeighboursAreTheNearestWithinReachInOrder) {
    std::vector<fpsim::Minutia> set;
    for (float x : {100.0f, 110.0f, 90.0f, 130.0f, 100.0f + fpsim::kRidgeNeighbourRadius + 1.0f}) {
        fpsim::Minutia m;
        m.x = x;
        m.y = 50.0f;
        set.push_back(m);
    }
    const auto n = fpsim::ridgeNeighbours(set, 0);
    EXPECT_EQ(n[0], 1); // 10 away, ties go to the lower index
    EXPECT_EQ(n[1], 2);
    EXPECT_EQ(n[2], 3);
    for (int k = 3; k < fpsim::kRidgeNeighbours; ++k)
        EXPECT_EQ(n[std::size_t(k)], -1); // the last one is out of reach
}

} // namespace
