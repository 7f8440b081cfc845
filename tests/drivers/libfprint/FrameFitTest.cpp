// A sensor's image becomes the station's frame: scaled to 500 dpi by one factor both ways,
// cut around the finger, the rest the grey of the image's border.
#include "FrameFit.h"
#include "PlatenWithFinger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using fprcap::fitToFrame;
using fprcap::kFrameHeight;
using fprcap::kFramePpmm;
using fprcap::kFrameWidth;
using fprcap::SensorImage;

namespace {

constexpr std::uint8_t kPlaten = 200;

std::vector<std::uint8_t> platenWithFinger(int width, int height, int fx, int fy, int fw, int fh,
                                           int period) {
    return testsupport::platenWithFinger(width, height, fx, fy, fw, fh, period, kPlaten);
}

testsupport::FingerBox fingerBox(const std::vector<std::uint8_t> &frame) {
    return testsupport::fingerBox(frame, kFrameWidth, kFrameHeight, kPlaten);
}

// Dark-to-light edges along the frame's middle row: ridges crossed.
int ridgesAcrossMiddle(const std::vector<std::uint8_t> &frame) {
    int edges = 0;
    const std::uint8_t *row = &frame[std::size_t(kFrameHeight / 2) * kFrameWidth];
    for (int x = 1; x < kFrameWidth; ++x)
        edges += row[x - 1] < 128 && row[x] >= 128;
    return edges;
}

struct Case {
    const char *what;
    int width, height;    // sensor image
    int fx, fy, fw, fh;   // finger rectangle in it
    int period;           // ridge period in sensor pixels
    double ppmm;          // reported resolution (0: none)
    int expectW, expectH; // the finger's size in the frame, pixels at 500 dpi
    int expectRidges;     // ridges across the frame's middle row
};

class FrameFitCase : public ::testing::TestWithParam<Case> {};

TEST_P(FrameFitCase, FingerAt500DpiInTheMiddle) {
    const Case &c = GetParam();
    const auto grey = platenWithFinger(c.width, c.height, c.fx, c.fy, c.fw, c.fh, c.period);
    std::vector<std::uint8_t> frame;
    fitToFrame(SensorImage{grey.data(), c.width, c.height, c.ppmm}, 235, frame);
    ASSERT_EQ(frame.size(), std::size_t(kFrameWidth) * kFrameHeight);

    const testsupport::FingerBox b = fingerBox(frame);
    // Never stretched: the finger keeps its proportions at 500 dpi (one pixel of rounding
    // and of the last ridge's edge either way).
    EXPECT_NEAR(b.x1 - b.x0 + 1, c.expectW, 3) << c.what;
    EXPECT_NEAR(b.y1 - b.y0 + 1, c.expectH, 3) << c.what;
    // Centred: the finger's middle is the frame's middle.
    EXPECT_NEAR((b.x0 + b.x1) / 2.0, kFrameWidth / 2.0, 10) << c.what;
    EXPECT_NEAR((b.y0 + b.y1) / 2.0, kFrameHeight / 2.0, 10) << c.what;
    EXPECT_NEAR(ridgesAcrossMiddle(frame), c.expectRidges, 1) << c.what;
    // Outside the finger: the platen's own grey, not the empty frame's.
    EXPECT_EQ(frame[0], kPlaten) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Sensors, FrameFitCase,
    ::testing::Values(
        // A 500 dpi sensor wider than the frame, the finger off to one side: cut around it.
        Case{"500 dpi, finger off-centre", 400, 420, 20, 30, 160, 240, 10, kFramePpmm, 160, 240,
             16},
        // No resolution reported: taken as 500 dpi.
        Case{"no resolution", 300, 300, 150, 40, 120, 200, 10, 0.0, 120, 200, 12},
        // 1000 dpi: halved both ways, the ridge period with it.
        Case{"1000 dpi", 600, 800, 100, 100, 320, 480, 20, 2 * kFramePpmm, 160, 240, 16},
        // 250 dpi and smaller than the frame: doubled, padded around, not stretched to fill.
        Case{"250 dpi, small", 120, 150, 20, 20, 60, 100, 6, kFramePpmm / 2, 120, 200, 10}),
    [](const ::testing::TestParamInfo<Case> &info) { return "case" + std::to_string(info.index); });

TEST(FrameFit, EmptyImageGivesTheEmptyFrame) {
    std::vector<std::uint8_t> frame;
    fitToFrame(SensorImage{}, 235, frame);
    ASSERT_EQ(frame.size(), std::size_t(kFrameWidth) * kFrameHeight);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 235), long(frame.size()));
}

} // namespace
