#include "fpsim/fpsim.h"

#include <gtest/gtest.h>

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
