// Image quality as a sensor shows the ridges. Every 16 x 16 block is measured over the 24 x 24
// window around it:
// - orientation certainty: how consistently the grey gradients line up;
// - local clarity: the window's mean grey profile across the ridges (pixels binned by their
//   distance along the ridge normal) marks each pixel as ridge or valley, and clarity is the
//   share of pixels whose own grey agrees with that mark. Dry skin breaks the ridges, a wet
//   finger fills the valleys, a smudge does both: each lets ridge and valley greys overlap;
// - ridge/valley balance: ridges far thinner (dry) or far thicker (wet) than the valleys;
// - contrast: a light touch leaves faint ridges.
// The blocks are averaged over the finger, weighted by their contrast; a finger covering less
// of the frame than a good impression does scores in proportion (a partial touch).
// The grey measures judge how a sensor shows the ridges, not whether the matcher can use them:
// some sensors show matchable ridges with little clarity. A borderline impression that covers
// enough of the frame with coherent ridges and yields enough reliable minutiae is therefore
// graded at the good mark; a light touch covers too little, a smudge or a wet print yields too
// few. A lower grade is raised too when the minutiae are many and sure: a wet or faint print
// whose grey measures are poor but whose ridges the extraction still follows (on FVC2000 DB2 B,
// such prints graded 36-43 matched far more often than they failed). And a grade from 30 up is
// raised when ridges and valleys keep their widths and enough minutiae lie on coherent ridges,
// however near the finger's edge: the minutia quality discounts the edge, and a small finger
// has all its minutiae near it (on FVC2000 DB4 B, most such prints matched all or nearly all
// of their other impressions).
// Ridges swollen into the valleys do not count: the extraction's minutiae on a wet print are
// bridges, sure ones, and do not match.
#include "fpsim/Quality.h"

#include "fpsim/Image.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fpsim {

namespace {

constexpr int kBlock = 16;
constexpr int kWindow = 24;
constexpr float kMinContrast = 6.0f; // grey standard deviation below this is no finger
constexpr float kFullContrast = 20.0f;
// Clarity of pure noise is about one half; clean ridges reach 0.85 and more.
constexpr float kClarityFloor = 0.55f;
constexpr float kClarityFull = 0.85f;
// |ln(ridge width / valley width)| tolerated in full, and the span over which it fades to 0.
constexpr float kBalanceSlack = 0.45f;
constexpr float kBalanceSpan = 0.7f;
// Share of the frame that a good impression's ridges cover.
constexpr float kGoodCoverage = 0.38f;
// Scale: a clean impression scores about 80, the good mark (54) lies about a third lower.
constexpr float kGain = 1.1f;
// Borderline grades from this up are checked for what the matcher needs: at least
// kUsableMinutiae minutiae of quality kReliableMinutia or more, on at least kUsableBlocks
// blocks of coherent orientation (of 32 x 45; a good impression has 800 and more).
constexpr int kBorderlineFrom = 44;
constexpr int kReliableMinutia = 20;
constexpr int kUsableMinutiae = 12;
constexpr int kUsableBlocks = 500;
// Poorer grades from this up need as many minutiae of a quality that rises with every point
// the grade lies lower, to kSureMinutia at kPoorFrom (clear ridges well inside the finger). A
// step from one quality to the other at 44 let a grade's point either way decide, and cutting a
// print one way or another moves its grade by a point or two.
constexpr int kPoorFrom = 36;
constexpr int kSureMinutia = 30;
// Grades from this up with ridge/valley balance of kBalancedRidges or more (1 for equal widths;
// a wet print has about 0.75) need kCoherentMinutiae minutiae on blocks of coherence
// kCoherentRidge or more, on kUsableBlocks.
constexpr int kBalancedFrom = 30;
constexpr float kBalancedRidges = 0.85f;
constexpr int kCoherentMinutiae = 16;
constexpr float kCoherentRidge = 0.32f;

struct Block {
    float weight = 0.0f;  // contrast, 0..1; 0 for no finger
    float grade = 0.0f;   // certainty, clarity and balance together, 0..1
    float balance = 0.0f; // ridge/valley widths, 0..1
};

struct Grade {
    long score = 0;       // 0..100
    float balance = 0.0f; // over the finger, weighted like the score
};

Block measure(const std::uint8_t *image, int cx, int cy) {
    const int x0 = std::max(0, cx - kWindow / 2), x1 = std::min(kImageWidth, cx + kWindow / 2);
    const int y0 = std::max(0, cy - kWindow / 2), y1 = std::min(kImageHeight, cy + kWindow / 2);
    double sum = 0.0, sum2 = 0.0, gxx = 0.0, gyy = 0.0, gxy = 0.0;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t *row = image + std::size_t(y) * kImageWidth;
        const std::uint8_t *up = image + std::size_t(std::max(y - 1, 0)) * kImageWidth;
        const std::uint8_t *down =
            image + std::size_t(std::min(y + 1, kImageHeight - 1)) * kImageWidth;
        for (int x = x0; x < x1; ++x) {
            const double v = row[x];
            sum += v;
            sum2 += v * v;
            const double gx =
                double(row[std::min(x + 1, kImageWidth - 1)]) - double(row[std::max(x - 1, 0)]);
            const double gy = double(down[x]) - double(up[x]);
            gxx += gx * gx;
            gyy += gy * gy;
            gxy += gx * gy;
        }
    }
    const double n = double((x1 - x0) * (y1 - y0));
    const double mean = sum / n;
    const double sd = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
    Block b;
    if (sd < kMinContrast)
        return b;
    b.weight = float(std::clamp((sd - kMinContrast) / (kFullContrast - kMinContrast), 0.0, 1.0));
    const double energy = gxx + gyy;
    const double certainty =
        energy > 0.0 ? std::sqrt((gxx - gyy) * (gxx - gyy) + 4.0 * gxy * gxy) / energy : 0.0;

    // Profile across the ridges: the gradients' mean direction is the ridge normal.
    const double normal = 0.5 * std::atan2(2.0 * gxy, gxx - gyy);
    const double nx = std::cos(normal), ny = std::sin(normal);
    constexpr int kBins = 2 * kWindow; // covers the window's diagonal
    std::array<double, kBins> profile{};
    std::array<int, kBins> count{};
    auto bin = [&](int x, int y) {
        const double u = double(x - cx) * nx + double(y - cy) * ny;
        return std::clamp(int(std::lround(u)) + kBins / 2, 0, kBins - 1);
    };
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int k = bin(x, y);
            profile[std::size_t(k)] += image[std::size_t(y) * kImageWidth + std::size_t(x)];
            ++count[std::size_t(k)];
        }
    for (int k = 0; k < kBins; ++k)
        if (count[std::size_t(k)] > 0)
            profile[std::size_t(k)] /= count[std::size_t(k)];
    int ridge = 0, valley = 0, ridgeLight = 0, valleyDark = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const bool onRidge = profile[std::size_t(bin(x, y))] < mean;
            const bool dark = image[std::size_t(y) * kImageWidth + std::size_t(x)] < mean;
            if (onRidge) {
                ++ridge;
                ridgeLight += !dark;
            } else {
                ++valley;
                valleyDark += dark;
            }
        }
    if (ridge == 0 || valley == 0)
        return b;
    const double overlap = 0.5 * (double(ridgeLight) / ridge + double(valleyDark) / valley);
    const float clarity = std::clamp(
        (float(1.0 - overlap) - kClarityFloor) / (kClarityFull - kClarityFloor), 0.0f, 1.0f);
    const float widths = float(std::fabs(std::log(double(ridge) / double(valley))));
    const float balance = std::clamp(1.0f - (widths - kBalanceSlack) / kBalanceSpan, 0.0f, 1.0f);
    // Certainty drops fast on any roughness of the ridge edges; its root keeps it from
    // outweighing the clarity that says more about whether the ridges can be followed.
    b.grade = float(std::sqrt(certainty)) * clarity * balance;
    b.balance = balance;
    return b;
}

float coherenceAt(const Features &f, const Minutia &m) {
    const int bx = std::clamp(int(m.x) / kFieldBlock, 0, kFieldCols - 1);
    const int by = std::clamp(int(m.y) / kFieldBlock, 0, kFieldRows - 1);
    const std::size_t i = std::size_t(by) * kFieldCols + std::size_t(bx);
    return i < f.coherence.size() ? f.coherence[i] : 0.0f;
}

bool matchable(const Features &f, const Grade &grade) {
    const auto blocks = std::count_if(f.orientation.begin(), f.orientation.end(),
                                      [](float o) { return o >= 0.0f; });
    if (blocks < kUsableBlocks)
        return false;
    if (grade.score >= kPoorFrom) {
        const float below =
            float(std::max(0l, kBorderlineFrom - grade.score)) / float(kBorderlineFrom - kPoorFrom);
        const float least =
            float(kReliableMinutia) + below * float(kSureMinutia - kReliableMinutia);
        const auto reliable =
            std::count_if(f.minutiae.begin(), f.minutiae.end(),
                          [least](const Minutia &m) { return float(m.quality) >= least; });
        if (reliable >= kUsableMinutiae)
            return true;
    }
    if (grade.balance < kBalancedRidges)
        return false;
    const auto coherent =
        std::count_if(f.minutiae.begin(), f.minutiae.end(),
                      [&f](const Minutia &m) { return coherenceAt(f, m) >= kCoherentRidge; });
    return coherent >= kCoherentMinutiae;
}

Grade contrastGrade(const std::uint8_t *image) {
    const int cols = kImageWidth / kBlock;
    const int rows = (kImageHeight + kBlock - 1) / kBlock;
    double graded = 0.0, finger = 0.0, balanced = 0.0;
    for (int by = 0; by < rows; ++by) {
        const int cy = std::min(by * kBlock, kImageHeight - kBlock) + kBlock / 2;
        for (int bx = 0; bx < cols; ++bx) {
            const Block b = measure(image, bx * kBlock + kBlock / 2, cy);
            graded += double(b.weight) * double(b.grade);
            balanced += double(b.weight) * double(b.balance);
            finger += b.weight;
        }
    }
    const double area = std::max(finger, double(kGoodCoverage) * cols * rows);
    Grade g;
    g.score = std::clamp(std::lround(100.0 * kGain * graded / area), 0l, 100l);
    g.balance = finger > 0.0 ? float(balanced / finger) : 0.0f;
    return g;
}

// The features are asked for only for a borderline grade: most frames are plainly good or
// plainly not, and extraction costs more than the grade itself.
template <typename FeaturesOf>
std::uint8_t gradeWith(const std::uint8_t *image, FeaturesOf featuresOf) {
    if (!image)
        return 0;
    const Grade grade = contrastGrade(image);
    if (grade.score >= std::min(kPoorFrom, kBalancedFrom) && grade.score < kQualityGoodMin &&
        matchable(featuresOf(), grade))
        return kQualityGoodMin;
    return std::uint8_t(grade.score);
}

} // namespace

std::uint8_t qualityScore(const std::uint8_t *image) {
    return gradeWith(image, [image] { return extractFeatures(image); });
}

std::uint8_t qualityScore(const std::uint8_t *image, const Features &features) {
    return gradeWith(image, [&features]() -> const Features & { return features; });
}

} // namespace fpsim
