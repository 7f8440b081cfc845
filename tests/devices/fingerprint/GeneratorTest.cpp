#include "fpsim/fpsim.h"

#include <gtest/gtest.h>

namespace {

// The deck and the scanner rely on a seed giving the same finger and impression every time.
TEST(GeneratorTest, SameSeedGivesSameImpressionAndOtherSeedsDiffer) {
    const fpsim::ImpressionParams p = fpsim::randomImpressionParams(5);
    const fpsim::Image a =
        fpsim::renderImpression(fpsim::generateMaster(42, fpsim::FingerClass::Whorl), p, 7);
    const fpsim::Image b =
        fpsim::renderImpression(fpsim::generateMaster(42, fpsim::FingerClass::Whorl), p, 7);
    const fpsim::Image otherFinger =
        fpsim::renderImpression(fpsim::generateMaster(43, fpsim::FingerClass::Whorl), p, 7);
    const fpsim::Image otherNoise =
        fpsim::renderImpression(fpsim::generateMaster(42, fpsim::FingerClass::Whorl), p, 8);
    ASSERT_EQ(a.pixels.size(), fpsim::kImageSize);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_NE(a.pixels, otherFinger.pixels);
    EXPECT_NE(a.pixels, otherNoise.pixels);
    EXPECT_EQ(fpsim::emptyPlaten(3).pixels, fpsim::emptyPlaten(3).pixels);
}

// A real scanner shows dark ridges on a light background: the platen around the finger stays
// light, the finger's centre holds dark ridge pixels.
TEST(GeneratorTest, ImpressionIsDarkRidgesOnLightBackground) {
    const fpsim::Image img = fpsim::renderImpression(
        fpsim::generateMaster(9, fpsim::FingerClass::LeftLoop), fpsim::ImpressionParams{}, 1);
    int darkCentre = 0;
    for (int y = 150; y < 230; ++y)
        for (int x = 90; x < 170; ++x)
            darkCentre += img.at(x, y) < 120;
    EXPECT_GT(darkCentre, 80 * 80 / 4);
    for (int x = 0; x < fpsim::kImageWidth; x += 8)
        EXPECT_GT(img.at(x, 0), 200) << "x " << x;
}

} // namespace
