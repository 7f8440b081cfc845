#include "VirtualScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

extern "C" {
int LIVESCAN_Init(void);
int LIVESCAN_Close(void);
int LIVESCAN_BeginCapture(int channel);
int LIVESCAN_GetFPRawData(int channel, unsigned char *rawData);
int LIVESCAN_GetFPBmpData(int channel, unsigned char *bmpData);
int LIVESCAN_EndCapture(int channel);
int LIVESCAN_SetBufferEmpty(unsigned char *imageData, int imageLength);
}

namespace {

using Image = std::vector<unsigned char>;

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
    vscanner_force_init_result(0);
    EXPECT_EQ(LIVESCAN_Init(), 0);
    EXPECT_EQ(LIVESCAN_BeginCapture(0), VSCANNER_ERR_NOT_OPEN);
    vscanner_clear_forced_init();
    EXPECT_EQ(LIVESCAN_Init(), 1);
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

    std::fill(buffer.begin(), buffer.end(), 0);
    EXPECT_EQ(LIVESCAN_SetBufferEmpty(buffer.data(), 100), 1);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 100,
                            [](auto b) { return b == VSCANNER_PLATEN_GREY; }));
    EXPECT_EQ(buffer[100], 0);
}

TEST(VirtualScanner, SyntheticFingersAreRepeatableAndDistinct) {
    Image a(VSCANNER_IMAGE_SIZE), b(VSCANNER_IMAGE_SIZE), c(VSCANNER_IMAGE_SIZE);
    ASSERT_EQ(vscanner_render_finger(3, 90, a.data()), 0);
    ASSERT_EQ(vscanner_render_finger(3, 90, b.data()), 0);
    ASSERT_EQ(vscanner_render_finger(4, 90, c.data()), 0);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(vscanner_render_finger(3, 111, a.data()), -1);
    EXPECT_EQ(vscanner_render_finger(3, 50, nullptr), -1);
}

} // namespace
