#include "fpsim/fpsim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

fpsim::MasterFingerprint finger(std::uint64_t seed) {
    return fpsim::generateMaster(seed, fpsim::FingerClass(seed % fpsim::kFingerClassCount));
}

TEST(QualityTest, EmptyPlatenAndUntouchedBufferGradeAsNoFinger) {
    for (std::uint64_t seed : {1u, 2u, 3u, 4u})
        EXPECT_LE(fpsim::qualityScore(fpsim::emptyPlaten(seed).data()), fpsim::kQualityEmptyMax)
            << "seed " << seed;
    const std::vector<std::uint8_t> untouched(fpsim::kImageSize, fpsim::kEmptyBufferFill);
    EXPECT_LE(fpsim::qualityScore(untouched.data()), fpsim::kQualityEmptyMax);
    const std::vector<std::uint8_t> black(fpsim::kImageSize, 0);
    EXPECT_LE(fpsim::qualityScore(black.data()), fpsim::kQualityEmptyMax);
}

TEST(QualityTest, GradesGoodLightAndPartialTouchesOnTheStationScale) {
    for (std::uint64_t seed : {11u, 12u, 13u, 14u, 15u}) {
        const fpsim::MasterFingerprint m = finger(seed);
        const fpsim::Image good =
            fpsim::renderImpression(m, fpsim::randomImpressionParams(seed), seed);
        EXPECT_GE(fpsim::qualityScore(good.data()), fpsim::kQualityGoodMin) << "seed " << seed;

        const fpsim::Image light = fpsim::renderImpression(m, fpsim::lightTouchParams(seed), seed);
        const int q = fpsim::qualityScore(light.data());
        EXPECT_GT(q, fpsim::kQualityEmptyMax) << "seed " << seed;
        EXPECT_LT(q, fpsim::kQualityGoodMin) << "seed " << seed;
    }
}

// What a sensor shows of a finger in poor condition, made from a good impression.
fpsim::Image smudged(fpsim::Image img) { // ridges smeared into each other: box blur
    for (int pass = 0; pass < 3; ++pass) {
        const fpsim::Image src = img;
        for (int y = 0; y < fpsim::kImageHeight; ++y)
            for (int x = 0; x < fpsim::kImageWidth; ++x) {
                int sum = 0, n = 0;
                for (int dy = -3; dy <= 3; ++dy)
                    for (int dx = -3; dx <= 3; ++dx) {
                        const int xx = x + dx, yy = y + dy;
                        if (xx < 0 || yy < 0 || xx >= fpsim::kImageWidth ||
                            yy >= fpsim::kImageHeight)
                            continue;
                        sum += src.pixels[std::size_t(yy * fpsim::kImageWidth + xx)];
                        ++n;
                    }
                img.pixels[std::size_t(y * fpsim::kImageWidth + x)] = std::uint8_t(sum / n);
            }
    }
    return img;
}

fpsim::Image wet(fpsim::Image img) { // ridges swollen into the valleys: grey erosion
    for (int pass = 0; pass < 3; ++pass) {
        const fpsim::Image src = img;
        for (int y = 1; y + 1 < fpsim::kImageHeight; ++y)
            for (int x = 1; x + 1 < fpsim::kImageWidth; ++x) {
                std::uint8_t v = 255;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        v = std::min(
                            v, src.pixels[std::size_t((y + dy) * fpsim::kImageWidth + x + dx)]);
                img.pixels[std::size_t(y * fpsim::kImageWidth + x)] = v;
            }
    }
    return img;
}

fpsim::Image partial(fpsim::Image img) { // only the top of the finger touches
    const std::uint8_t background = img.pixels[0];
    std::fill(img.pixels.begin() + std::ptrdiff_t(fpsim::kImageSize / 4), img.pixels.end(),
              background);
    return img;
}

// The grade follows what the sensor shows: a smudged, wet or partial impression of a finger
// that grades good as it is does not grade good. (Dry prints are graded on real ones: see the
// real print test.)
TEST(QualityTest, SmudgedWetAndPartialImpressionsAreNotGood) {
    for (std::uint64_t seed : {11u, 12u, 13u}) {
        const fpsim::Image good =
            fpsim::renderImpression(finger(seed), fpsim::randomImpressionParams(seed), seed);
        ASSERT_GE(fpsim::qualityScore(good.data()), fpsim::kQualityGoodMin) << "seed " << seed;
        const std::pair<const char *, fpsim::Image> poor[] = {
            {"smudged", smudged(good)}, {"wet", wet(good)}, {"partial", partial(good)}};
        for (const auto &[what, img] : poor)
            EXPECT_LT(fpsim::qualityScore(img.data()), fpsim::kQualityGoodMin)
                << what << ", seed " << seed;
        // Swollen ridges still show a finger: the holder is asked to try again, not to place one.
        EXPECT_GT(fpsim::qualityScore(wet(good).data()), fpsim::kQualityEmptyMax)
            << "seed " << seed;
    }
}

// A settling finger starts as a light touch and ends as a good impression.
TEST(QualityTest, SettlingFingerGoesFromTouchToGood) {
    const fpsim::MasterFingerprint m = finger(21);
    const fpsim::ImpressionParams settled = fpsim::randomImpressionParams(21);
    const int first = fpsim::qualityScore(
        fpsim::renderImpression(m, fpsim::settlingParams(settled, 0.0f), 1).data());
    const int last = fpsim::qualityScore(
        fpsim::renderImpression(m, fpsim::settlingParams(settled, 1.0f), 1).data());
    EXPECT_GT(first, fpsim::kQualityEmptyMax);
    EXPECT_LT(first, fpsim::kQualityGoodMin);
    EXPECT_GE(last, fpsim::kQualityGoodMin);
}

TEST(QualityTest, NullImageGradesZero) {
    EXPECT_EQ(fpsim::qualityScore(nullptr), 0);
}

} // namespace
