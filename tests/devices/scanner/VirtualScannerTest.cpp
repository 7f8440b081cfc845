/*
 * Drives the virtual scanner through the LIVESCAN calls a station would make, while the vscanner_
 * controls decide what lies on the platen and whether the device answers. Image checks compare
 * grey values pixel by pixel; pressure checks pass captures to the FP_ calls and follow the
 * quality grades. The scanner's state outlives each call: Init must succeed before a capture, raw
 * data is given only between BeginCapture and EndCapture, and a placed finger stays until it is
 * lifted or replaced.
 */
#include "VirtualScanner.h"

#include <fpr.h>
#include <livescan.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Image = std::vector<unsigned char>;

// Needs a successful LIVESCAN_Init first. The checks are EXPECT because gtest's ASSERT macros
// return without a value and so cannot be used in a function that returns an image.
Image capture() {
    Image image(VSCANNER_IMAGE_SIZE, 0xF0);
    EXPECT_EQ(LIVESCAN_BeginCapture(0), VSCANNER_OK);
    EXPECT_EQ(LIVESCAN_GetFPRawData(0, image.data()), VSCANNER_OK);
    EXPECT_EQ(LIVESCAN_EndCapture(0), VSCANNER_OK);
    return image;
}

TEST(VirtualScanner, InitAnswersByAttachmentOrForcedResult) {
    EXPECT_EQ(LIVESCAN_Init(), 1);
    vscanner_set_attached(0);
    EXPECT_EQ(LIVESCAN_Init(), VSCANNER_ERR_NO_DEVICE);
    EXPECT_EQ(LIVESCAN_BeginCapture(0), VSCANNER_ERR_NO_DEVICE);
    vscanner_set_attached(1);
    // The device is attached again here, so the forced 0 alone makes Init fail, and the capture
    // after it reports a scanner that is not open instead of a missing one.
    vscanner_force_init_result(0);
    EXPECT_EQ(LIVESCAN_Init(), 0);
    EXPECT_EQ(LIVESCAN_BeginCapture(0), VSCANNER_ERR_NOT_OPEN);
    vscanner_clear_forced_init();
    EXPECT_EQ(LIVESCAN_Init(), 1);
    // Refused calls count too: the four are one success, one without a device, one forced to 0 and
    // one after the forcing is cleared. Both BeginCapture calls were refused.
    EXPECT_EQ(vscanner_call_count("LIVESCAN_Init"), 4);
    EXPECT_EQ(vscanner_call_count("LIVESCAN_BeginCapture"), 2);
    vscanner_reset();
    EXPECT_EQ(vscanner_call_count("LIVESCAN_Init"), 0);
}

TEST(VirtualScanner, CapturesEmptyPlatenOrPlacedFingerWithFreshNoise) {
    ASSERT_EQ(LIVESCAN_Init(), 1);
    Image platen = capture();
    auto [lo, hi] = std::minmax_element(platen.begin(), platen.end());
    EXPECT_GE(*lo, VSCANNER_PLATEN_GREY - 3);
    EXPECT_LE(*hi, VSCANNER_PLATEN_GREY + 3);

    Image finger(VSCANNER_IMAGE_SIZE);
    ASSERT_EQ(vscanner_render_finger(7, 100, finger.data()), 0);
    ASSERT_EQ(vscanner_place_finger(finger.data()), 0);
    Image first = capture(), second = capture();
    EXPECT_NE(first, second); // every capture has noise of its own
    // Counts pixels further from the placed image than the noise may carry them. The unsigned
    // chars are promoted to int before the subtraction, so a negative difference does not wrap.
    int far = 0;
    for (int i = 0; i < VSCANNER_IMAGE_SIZE; ++i)
        far += std::abs(first[i] - finger[i]) > 3;
    EXPECT_EQ(far, 0);
    EXPECT_LT(*std::min_element(first.begin(), first.end()), 60); // dark ridges

    vscanner_lift_finger();
    Image lifted = capture();
    EXPECT_GE(*std::min_element(lifted.begin(), lifted.end()), VSCANNER_PLATEN_GREY - 3);
}

TEST(VirtualScanner, RawDataOnlyInsideACaptureAndNeverPastTheImage) {
    ASSERT_EQ(LIVESCAN_Init(), 1);
    // The 16 extra bytes are a guard zone: they must still hold 0xF0 after a full image has been
    // written in front of them.
    Image buffer(VSCANNER_IMAGE_SIZE + 16, 0xF0);
    EXPECT_EQ(LIVESCAN_GetFPRawData(0, buffer.data()), VSCANNER_ERR_NOT_CAPTURING);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0xF0; }));
    ASSERT_EQ(LIVESCAN_BeginCapture(0), 1);
    EXPECT_EQ(LIVESCAN_GetFPRawData(1, buffer.data()), VSCANNER_ERR_ARGUMENT);
    EXPECT_EQ(LIVESCAN_GetFPRawData(0, buffer.data()), 1);
    EXPECT_TRUE(std::all_of(buffer.end() - 16, buffer.end(), [](auto b) { return b == 0xF0; }));
    Image bmp(93238);
    EXPECT_EQ(LIVESCAN_GetFPBmpData(0, bmp.data()), 1);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(LIVESCAN_EndCapture(0), 1);
    EXPECT_EQ(LIVESCAN_Close(), 1);
    EXPECT_EQ(LIVESCAN_BeginCapture(0), VSCANNER_ERR_NOT_OPEN);

    // Zeroed first so that byte 100, the first one past the given length, shows whether the fill
    // stopped in time.
    std::fill(buffer.begin(), buffer.end(), 0);
    EXPECT_EQ(LIVESCAN_SetBufferEmpty(buffer.data(), 100), 1);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 100,
                            [](auto b) { return b == VSCANNER_PLATEN_GREY; }));
    EXPECT_EQ(buffer[100], 0);
}

// Qualities, as the algorithm stand-in grades them, of `count` captures.
std::vector<int> qualities(int count) {
    // Each capture moves a settling finger one step on, so the grades depend on how many captures
    // were taken since the placement, and a second call continues where the first ended.
    std::vector<int> q;
    for (int i = 0; i < count; ++i) {
        Image image = capture();
        unsigned char grade = 0;
        EXPECT_EQ(FP_GetQualityScore(image.data(), &grade), 1);
        q.push_back(grade);
    }
    return q;
}

std::string show(const std::vector<int> &q) {
    std::string text;
    for (int v : q)
        text += std::to_string(v) + " ";
    return text;
}

// A live finger touches lightly, presses down over the first captures and then stays good;
// each capture is a fresh image; lifted, the scanner shows the empty platen again.
TEST(VirtualScanner, LiveFingerSettlesThenStaysGoodAndLiftsToTheEmptyPlaten) {
    ASSERT_EQ(LIVESCAN_Init(), 1);
    ASSERT_EQ(FP_Begin(), 1);
    struct Placement {
        unsigned long long seed;
        int fingerClass;
        unsigned long long placement;
    };
    // Seed 15 appears twice with different placement numbers, so one finger is also tried in two
    // placements.
    const Placement placements[] = {
        {11, VSCANNER_CLASS_ARCH, 1},           {12, VSCANNER_CLASS_TENTED_ARCH, 2},
        {13, VSCANNER_CLASS_LEFT_LOOP, 3},      {14, VSCANNER_CLASS_RIGHT_LOOP, 4},
        {15, VSCANNER_CLASS_WHORL, 5},          {15, VSCANNER_CLASS_WHORL, 6},
        {900001, VSCANNER_CLASS_TENTED_ARCH, 7}};
    // Placing the next finger replaces the settled one and starts the pressing anew, which is why
    // the first grade must be low again in every round.
    for (const Placement &p : placements) {
        ASSERT_EQ(vscanner_place_live_finger(p.seed, p.fingerClass, p.placement), 0);
        const std::vector<int> q = qualities(VSCANNER_SETTLE_CAPTURES + 4);
        SCOPED_TRACE(show(q));
        EXPECT_LT(q[0], 54); // just touching
        // A grade may fall by up to 3 between captures: 40 followed by 37 passes, 40 followed by
        // 36 fails.
        for (int i = 1; i < VSCANNER_SETTLE_CAPTURES; ++i)
            EXPECT_GE(q[i], q[i - 1] - 3) << "capture " << i + 1; // pressing down
        // Starts at the last settling capture, which must already be good, and covers the four
        // captures after it.
        for (size_t i = VSCANNER_SETTLE_CAPTURES - 1; i < q.size(); ++i)
            EXPECT_GE(q[i], 54) << "capture " << i + 1;
    }
    // The last placement has settled by now, so differences between these two captures do not come
    // from pressing down.
    Image a = capture(), b = capture();
    int moved = 0; // pixels that differ by more than the sensor noise
    // Noise of up to 3 either way can set two captures of the same grey 6 apart, for example 97
    // and 103; only a larger difference counts as movement.
    for (int i = 0; i < VSCANNER_IMAGE_SIZE; ++i)
        moved += std::abs(a[i] - b[i]) > 6;
    EXPECT_GT(moved, 1000);
    vscanner_lift_finger();
    for (int q : qualities(2))
        EXPECT_LE(q, 20);
    EXPECT_EQ(vscanner_place_live_finger(1, 5, 1), -1); // no such class
}

TEST(VirtualScanner, PressedImageShowsMoreOfItselfCaptureByCapture) {
    ASSERT_EQ(LIVESCAN_Init(), 1);
    ASSERT_EQ(FP_Begin(), 1);
    Image finger(VSCANNER_IMAGE_SIZE);
    ASSERT_EQ(vscanner_render_finger(21, 100, finger.data()), 0);
    ASSERT_EQ(vscanner_place_pressed_image(finger.data(), 1), 0);
    // One capture more than settling takes, so the last grade shows that the image stays good once
    // fully pressed.
    const std::vector<int> q = qualities(VSCANNER_SETTLE_CAPTURES + 1);
    SCOPED_TRACE(show(q));
    EXPECT_LT(q[0], 54);
    EXPECT_LT(q[0], q[VSCANNER_SETTLE_CAPTURES - 1]);
    EXPECT_GE(q[VSCANNER_SETTLE_CAPTURES - 1], 54);
    EXPECT_GE(q[VSCANNER_SETTLE_CAPTURES], 54);
    EXPECT_EQ(vscanner_place_pressed_image(nullptr, 1), -1);
}

TEST(VirtualScanner, SyntheticFingersAreRepeatableAndDistinct) {
    Image a(VSCANNER_IMAGE_SIZE), b(VSCANNER_IMAGE_SIZE), c(VSCANNER_IMAGE_SIZE);
    ASSERT_EQ(vscanner_render_finger(3, 90, a.data()), 0);
    // Same seed and second argument as for a, so the two must match byte for byte; c changes only
    // the seed.
    ASSERT_EQ(vscanner_render_finger(3, 90, b.data()), 0);
    ASSERT_EQ(vscanner_render_finger(4, 90, c.data()), 0);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(vscanner_render_finger(3, 111, a.data()), -1);
    EXPECT_EQ(vscanner_render_finger(3, 50, nullptr), -1);
}

} // namespace
