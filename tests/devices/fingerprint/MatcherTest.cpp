#include "fpsim/fpsim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kFinger = 1234;
constexpr float kPi = 3.14159265f;
const fpsim::FingerClass kClass = fpsim::FingerClass::RightLoop;

// The enrolled template: a plain, well-placed impression of the finger.
std::array<std::uint8_t, fpsim::kTemplateSize> enrolled() {
    static const std::array<std::uint8_t, fpsim::kTemplateSize> t = [] {
        std::array<std::uint8_t, fpsim::kTemplateSize> out;
        const fpsim::Image img = fpsim::renderImpression(fpsim::generateMaster(kFinger, kClass),
                                                         fpsim::ImpressionParams{}, 1);
        EXPECT_TRUE(fpsim::makeTemplate(img.data(), 11, out.data()));
        return out;
    }();
    return t;
}

// The minutiae of a plain impression of a whorl, for tests that move them about.
std::vector<fpsim::Minutia> whorlMinutiae() {
    return fpsim::extractMinutiae(
        fpsim::renderImpression(fpsim::generateMaster(77, fpsim::FingerClass::Whorl),
                                fpsim::ImpressionParams{}, 3)
            .data());
}

struct Placement {
    float rotationDeg, shiftX, shiftY;
};

class PlacementTest : public testing::TestWithParam<Placement> {};

TEST_P(PlacementTest, SameFingerPassesWhereverItIsPlaced) {
    const Placement pl = GetParam();
    fpsim::ImpressionParams p;
    p.rotationDeg = pl.rotationDeg;
    p.shiftX = pl.shiftX;
    p.shiftY = pl.shiftY;
    p.distortion = 5.0f;
    p.noise = 6.0f;
    const fpsim::Image live =
        fpsim::renderImpression(fpsim::generateMaster(kFinger, kClass), p, 99);
    EXPECT_GT(fpsim::matchImage(live.data(), enrolled().data()), fpsim::kPassMark);
}

INSTANTIATE_TEST_SUITE_P(RotationsAndShifts, PlacementTest,
                         testing::Values(Placement{0, 0, 0}, Placement{20, 0, 0},
                                         Placement{-20, 0, 0}, Placement{10, 20, -15},
                                         Placement{-15, -25, 20}, Placement{0, 25, 25},
                                         Placement{0, -25, -25}, Placement{20, -20, 10},
                                         Placement{-20, 15, -20}),
                         [](const testing::TestParamInfo<Placement> &info) {
                             auto part = [](float v) {
                                 const int i = int(v);
                                 return (i < 0 ? "m" : "") + std::to_string(i < 0 ? -i : i);
                             };
                             return "rot" + part(info.param.rotationDeg) + "_x" +
                                    part(info.param.shiftX) + "_y" + part(info.param.shiftY);
                         });

TEST(MatcherTest, OtherFingersFail) {
    const auto t = enrolled();
    for (std::uint64_t seed = 2000; seed < 2015; ++seed) {
        // Same class as the enrolled finger for a third of them: similar flow, other minutiae.
        const auto cls =
            seed % 3 == 0 ? kClass : fpsim::FingerClass(seed % fpsim::kFingerClassCount);
        const fpsim::Image live = fpsim::renderImpression(
            fpsim::generateMaster(seed, cls), fpsim::randomImpressionParams(seed), seed);
        EXPECT_LT(fpsim::matchImage(live.data(), t.data()), fpsim::kPassMark) << "seed " << seed;
    }
}

// The image enlarged around its centre: ridges wider apart than any the generator draws,
// as on a finger with coarse ridges.
fpsim::Image enlarged(const fpsim::Image &src, float factor) {
    fpsim::Image out;
    for (int y = 0; y < fpsim::kImageHeight; ++y)
        for (int x = 0; x < fpsim::kImageWidth; ++x) {
            const float sx = 128.0f + (x - 128.0f) / factor, sy = 180.0f + (y - 180.0f) / factor;
            const int x0 = int(sx), y0 = int(sy);
            const float fx = sx - x0, fy = sy - y0;
            const float v = (1 - fy) * ((1 - fx) * src.at(x0, y0) + fx * src.at(x0 + 1, y0)) +
                            fy * ((1 - fx) * src.at(x0, y0 + 1) + fx * src.at(x0 + 1, y0 + 1));
            out.pixels[std::size_t(y) * fpsim::kImageWidth + x] = std::uint8_t(v + 0.5f);
        }
    return out;
}

// The ridge period is measured, not assumed: coarse ridges (about 12-13 pixels apart) still
// give a finger that passes against itself and fails against another.
TEST(MatcherTest, CoarseRidgesAreMatchedLikeFineOnes) {
    const fpsim::MasterFingerprint master = fpsim::generateMaster(kFinger, kClass);
    fpsim::ImpressionParams turned;
    turned.rotationDeg = 8.0f;
    turned.shiftX = 6.0f;
    const fpsim::Image a = enlarged(fpsim::renderImpression(master, {}, 1), 1.4f);
    const fpsim::Image b = enlarged(fpsim::renderImpression(master, turned, 2), 1.4f);
    const fpsim::Image other =
        enlarged(fpsim::renderImpression(fpsim::generateMaster(4321, kClass), turned, 3), 1.4f);
    std::array<std::uint8_t, fpsim::kTemplateSize> t;
    ASSERT_TRUE(fpsim::makeTemplate(a.data(), 11, t.data()));
    EXPECT_GT(fpsim::matchImage(b.data(), t.data()), fpsim::kPassMark);
    EXPECT_LT(fpsim::matchImage(other.data(), t.data()), fpsim::kPassMark);
}

// Invariance holds well beyond the turns a holder makes (the renderer's +-20 degrees). Beyond a
// right angle it is given up on purpose: alignment candidates only pair minutiae whose
// directions differ by less than that, which halves the chance candidates of another finger.
TEST(MatcherTest, MinutiaeSetsMatchUnderRotationAndShift) {
    const std::vector<fpsim::Minutia> ms = whorlMinutiae();
    ASSERT_GE(ms.size(), 20u);
    for (float deg : {0.0f, 35.0f, 70.0f, 290.0f, 325.0f}) {
        const float a = deg * 3.14159265f / 180.0f;
        std::vector<fpsim::Minutia> turned = ms;
        for (fpsim::Minutia &m : turned) {
            const float x = m.x - 128.0f, y = m.y - 180.0f;
            m.x = std::cos(a) * x - std::sin(a) * y + 140.0f;
            m.y = std::sin(a) * x + std::cos(a) * y + 170.0f;
            m.angle = std::fmod(m.angle + a, 6.2831853f);
        }
        EXPECT_GT(fpsim::matchMinutiae(turned, ms), 0.95f) << deg << " degrees";
    }
}

// Skin stretches unevenly: the lower part of the finger slides sideways against the rest, the
// further the lower it lies (up to 24 px), beyond what the pairing box allows there. The pairs
// around each displaced minutia show where it went, so nearly the whole set still pairs.
TEST(MatcherTest, MinutiaeInAStretchedPartStillPair) {
    const std::vector<fpsim::Minutia> ms = whorlMinutiae();
    ASSERT_GE(ms.size(), 20u);
    std::vector<fpsim::Minutia> stretched = ms;
    int moved = 0;
    for (fpsim::Minutia &m : stretched) {
        const float depth = std::clamp((m.y - 200.0f) / 120.0f, 0.0f, 1.0f);
        m.x += 24.0f * depth;
        moved += depth > 0.5f;
    }
    ASSERT_GE(moved, 5);
    // Without following the skin, 7 of the 62 are left unpaired.
    EXPECT_GE(fpsim::matchMinutiaeDetail(stretched, ms).paired, int(ms.size()) - 3);
}

// A wet patch of a finger: a 120 px corner of the whorl, turned 15 degrees, its minutiae's
// directions off by up to 0.4 rad and 30 spurious minutiae among its 11. Returns the patch; its
// first `trueCount` minutiae are the whorl's.
std::vector<fpsim::Minutia> wetPatch(const std::vector<fpsim::Minutia> &whorl, unsigned seed,
                                     int &trueCount) {
    std::mt19937 rng(seed);
    const auto uniform = [&rng] { return float(rng() % 10001) / 10000.0f; };
    const float turn = 15.0f * 3.14159265f / 180.0f;
    constexpr float kX = 60.0f, kY = 200.0f, kSide = 120.0f;
    std::vector<fpsim::Minutia> patch;
    for (fpsim::Minutia m : whorl) {
        if (m.x < kX || m.x > kX + kSide || m.y < kY || m.y > kY + kSide)
            continue;
        const float x = m.x - 128.0f, y = m.y - 180.0f;
        m.x = std::cos(turn) * x - std::sin(turn) * y + 128.0f;
        m.y = std::sin(turn) * x + std::cos(turn) * y + 180.0f;
        m.angle =
            std::fmod(m.angle + turn + 0.4f * (2.0f * uniform() - 1.0f) + 6.2831853f, 6.2831853f);
        m.ridgeCounts = fpsim::unknownRidgeCounts();
        patch.push_back(m);
    }
    trueCount = int(patch.size());
    for (int i = 0; i < 30; ++i) {
        fpsim::Minutia m;
        m.x = kX + kSide * uniform();
        m.y = kY + kSide * uniform();
        m.angle = 6.2831853f * uniform();
        m.quality = 40;
        patch.push_back(m);
    }
    return patch;
}

// In such a patch the true pairs' cylinders are seldom among the most similar, but the true
// pairs still agree on where the patch lies. Aligned on the best cylinders alone, 3 of these
// twelve patches pair their minutiae; with the placements the pairs vote for, 6 do.
TEST(MatcherTest, WetPatchesAmongSpuriousMinutiaeStillAlign) {
    const std::vector<fpsim::Minutia> whorl = whorlMinutiae();
    std::vector<fpsim::Minutia> gallery = whorl;
    for (fpsim::Minutia &m : gallery)
        m.ridgeCounts = fpsim::unknownRidgeCounts();
    int aligned = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        int trueCount = 0;
        const std::vector<fpsim::Minutia> patch = wetPatch(whorl, seed, trueCount);
        ASSERT_GE(trueCount, 10);
        aligned += fpsim::matchMinutiaeDetail(patch, gallery).paired >= trueCount - 1;
    }
    EXPECT_GE(aligned, 6);
}

// Minutiae near the finger's edge or among unclear ridges come and go between impressions: a
// probe minutia the gallery lacks costs the score less when it is unsure than when it is sure.
TEST(MatcherTest, UnsureMinutiaeMissingFromTheGalleryCostLessThanSureOnes) {
    std::vector<fpsim::Minutia> sure = whorlMinutiae();
    ASSERT_GE(sure.size(), 20u);
    for (fpsim::Minutia &m : sure) {
        m.quality = 63;
        m.ridgeCounts = fpsim::unknownRidgeCounts(); // counted to neighbours the gallery lacks
    }
    std::vector<fpsim::Minutia> gallery, unsure = sure;
    for (std::size_t i = 0; i < sure.size(); ++i) {
        if (i % 2 == 0)
            gallery.push_back(sure[i]);
        else
            unsure[i].quality = 4;
    }
    const fpsim::MatchDetail s = fpsim::matchMinutiaeDetail(sure, gallery);
    const fpsim::MatchDetail u = fpsim::matchMinutiaeDetail(unsure, gallery);
    EXPECT_GE(s.paired, int(gallery.size()) - 2);
    EXPECT_EQ(u.paired, s.paired);
    EXPECT_LT(u.probeOverlap, s.probeOverlap - 0.5f * float(sure.size() - gallery.size()));
    EXPECT_GT(u.score, s.score + 0.03f);
    EXPECT_LT(s.score, 1.0f);
}

// A probe image of the enrolled finger, turned and shifted (with what it yields), and the
// gallery minutiae of a plain impression of it.
struct GenuineFeatures {
    fpsim::Image image;
    fpsim::Features probe;
    std::vector<fpsim::Minutia> gallery;
};
GenuineFeatures genuineFeatures() {
    const fpsim::MasterFingerprint master = fpsim::generateMaster(kFinger, kClass);
    fpsim::ImpressionParams p;
    p.rotationDeg = 12.0f;
    p.shiftX = 15.0f;
    GenuineFeatures g{fpsim::renderImpression(master, p, 5), {}, {}};
    g.probe = fpsim::extractFeatures(g.image.data());
    g.gallery = fpsim::extractMinutiae(
        fpsim::renderImpression(master, fpsim::ImpressionParams{}, 1).data());
    return g;
}

// The ridge field comes with the minutiae; under a genuine alignment the gallery's minutiae
// run along the probe's ridges. Off the image (or at no position at all) there is no field.
TEST(MatcherTest, GalleryMinutiaeFollowTheProbesRidgesUnderAGenuineAlignment) {
    const GenuineFeatures g = genuineFeatures();
    const fpsim::Features &f = g.probe;
    EXPECT_EQ(f.minutiae.size(), fpsim::extractMinutiae(g.image.data()).size());
    ASSERT_EQ(f.orientation.size(), std::size_t(fpsim::kFieldCols) * fpsim::kFieldRows);
    const fpsim::MatchDetail d = fpsim::matchFeaturesDetail(f, g.gallery);
    EXPECT_GT(d.score, fpsim::kPassMark);
    EXPECT_GE(d.fieldSamples, d.paired / 2);
    EXPECT_GT(d.fieldAgreement, 0.8f);
    for (const auto &xy : {std::array<float, 2>{-1.0f, 10.0f}, std::array<float, 2>{10.0f, 360.0f},
                           std::array<float, 2>{256.0f, 0.0f}, std::array<float, 2>{NAN, 5.0f}})
        EXPECT_LT(f.orientationAt(xy[0], xy[1]), 0.0f);
    EXPECT_LT(fpsim::Features{}.orientationAt(100.0f, 100.0f), 0.0f);
}

// A probe image of the enrolled finger, turned and shifted, and the gallery minutiae of a plain
// impression of it.

// Another impression often shows as a clean minutia what this one's clean-up took away (a spur,
// a short ridge, a cluster): a minutia still pairs with it, for less than with a clean one, on
// either side. Another finger's leftovers pair with next to nothing.
TEST(MatcherTest, WhatEitherSidesCleanUpTookAwayStillPairsForLess) {
    const GenuineFeatures g = genuineFeatures();
    const fpsim::MatchDetail clean = fpsim::matchFeaturesDetail(g.probe, g.gallery);
    ASSERT_GT(clean.paired, 20);

    // Every third minutia of the probe taken away by the clean-up (and nothing else).
    fpsim::Features leftAside = g.probe;
    leftAside.minutiae.clear();
    leftAside.secondary.clear();
    for (std::size_t i = 0; i < g.probe.minutiae.size(); ++i)
        (i % 3 == 0 ? leftAside.secondary : leftAside.minutiae).push_back(g.probe.minutiae[i]);
    fpsim::Features dropped = leftAside;
    dropped.secondary.clear();

    const fpsim::MatchDetail aside = fpsim::matchFeaturesDetail(leftAside, g.gallery);
    const fpsim::MatchDetail none = fpsim::matchFeaturesDetail(dropped, g.gallery);
    EXPECT_GE(aside.secondaryPairs, int(leftAside.secondary.size()) / 2);
    EXPECT_EQ(aside.paired, none.paired);
    EXPECT_GT(aside.weight, none.weight + 0.1f * float(aside.secondaryPairs));
    EXPECT_LT(aside.weight, clean.weight - 0.5f * float(aside.secondaryPairs));
    EXPECT_GT(aside.raw, none.raw);

    // The gallery's side, on the probe's own minutiae as gallery: every third among what its
    // template carries of the clean-up's leftovers (the probe without any of its own).
    std::vector<fpsim::Minutia> galleryKept, galleryAside;
    for (std::size_t i = 0; i < g.probe.minutiae.size(); ++i)
        (i % 3 == 0 ? galleryAside : galleryKept).push_back(g.probe.minutiae[i]);
    fpsim::Features probeAlone = g.probe;
    probeAlone.secondary.clear();
    const fpsim::MatchDetail itself = fpsim::matchFeaturesDetail(probeAlone, g.probe.minutiae);
    const fpsim::MatchDetail galleryAsideDetail =
        fpsim::matchFeaturesDetail(probeAlone, galleryKept, galleryAside);
    const fpsim::MatchDetail galleryNone = fpsim::matchFeaturesDetail(probeAlone, galleryKept);
    EXPECT_GE(galleryAsideDetail.secondaryPairs, int(galleryAside.size()) / 2);
    EXPECT_EQ(galleryAsideDetail.paired, galleryNone.paired);
    EXPECT_GT(galleryAsideDetail.weight,
              galleryNone.weight + 0.1f * float(galleryAsideDetail.secondaryPairs));
    EXPECT_LT(galleryAsideDetail.weight,
              itself.weight - 0.5f * float(galleryAsideDetail.secondaryPairs));

    // Another finger's image, with its own leftovers.
    const fpsim::Features other = fpsim::extractFeatures(
        fpsim::renderImpression(fpsim::generateMaster(2002, kClass), fpsim::ImpressionParams{}, 2)
            .data());
    ASSERT_FALSE(other.secondary.empty());
    const fpsim::MatchDetail impostor = fpsim::matchFeaturesDetail(other, g.gallery);
    EXPECT_LE(impostor.secondaryPairs, 2);
    EXPECT_LT(impostor.score, fpsim::kPassMark);
}

// A leftover placed by pairs far off (where the skin's movement is known only roughly and the
// box has grown) counts less than one among pairs: a chance one falls in that wider box more
// often. The probe keeps its upper third of minutiae; the others are left aside, near the kept
// ones or far below them.
TEST(MatcherTest, LeftoversFarFromEveryPairCountLessThanThoseAmongPairs) {
    const GenuineFeatures g = genuineFeatures();
    std::vector<fpsim::Minutia> byHeight = g.probe.minutiae;
    std::sort(byHeight.begin(), byHeight.end(),
              [](const fpsim::Minutia &a, const fpsim::Minutia &b) { return a.y < b.y; });
    fpsim::Features kept = g.probe, near = g.probe, far = g.probe;
    const std::size_t keep = byHeight.size() / 3;
    kept.minutiae.assign(byHeight.begin(), byHeight.begin() + std::ptrdiff_t(keep));
    kept.secondary.clear();
    near.minutiae = far.minutiae = kept.minutiae;
    near.secondary.clear();
    far.secondary.clear();
    const float edge = kept.minutiae.back().y;
    for (std::size_t i = keep; i < byHeight.size(); ++i) {
        if (byHeight[i].y < edge + 30.0f)
            near.secondary.push_back(byHeight[i]);
        else if (byHeight[i].y > edge + 130.0f)
            far.secondary.push_back(byHeight[i]);
    }
    ASSERT_GE(near.secondary.size(), 3u);
    ASSERT_GE(far.secondary.size(), 3u);
    const fpsim::MatchDetail none = fpsim::matchFeaturesDetail(kept, g.gallery);
    const fpsim::MatchDetail n = fpsim::matchFeaturesDetail(near, g.gallery);
    const fpsim::MatchDetail f = fpsim::matchFeaturesDetail(far, g.gallery);
    ASSERT_GT(none.paired, 8);
    ASSERT_GE(n.secondaryPairs, int(near.secondary.size()) / 2);
    ASSERT_GE(f.secondaryPairs, int(far.secondary.size()) / 2);
    const float perNear = (n.weight - none.weight) / float(n.secondaryPairs);
    const float perFar = (f.weight - none.weight) / float(f.secondaryPairs);
    EXPECT_GT(perNear, 0.25f) << "near " << n.secondaryPairs << " pairs, "
                              << n.weight - none.weight;
    EXPECT_LT(perFar, 0.8f * perNear) << "far " << f.secondaryPairs << " pairs, "
                                      << f.weight - none.weight << "; near " << perNear;
}

// A pairing whose gallery minutiae run across the probe's ridges is no true one, however many
// minutiae it pairs: with the probe's ridge field turned a right angle, the same pairs fail.
TEST(MatcherTest, PairsAcrossTheProbesRidgesDoNotPass) {
    const GenuineFeatures g = genuineFeatures();
    fpsim::Features turned = g.probe;
    for (float &o : turned.orientation)
        if (o >= 0.0f)
            o = std::fmod(o + 0.5f * kPi, kPi);
    const fpsim::MatchDetail along = fpsim::matchFeaturesDetail(g.probe, g.gallery);
    const fpsim::MatchDetail across = fpsim::matchFeaturesDetail(turned, g.gallery);
    EXPECT_GT(along.score, fpsim::kPassMark);
    EXPECT_EQ(across.paired, along.paired);
    EXPECT_LT(across.fieldAgreement, -0.5f);
    EXPECT_LT(across.score, fpsim::kPassMark);
    // Two templates carry no ridge field: nothing to discount.
    EXPECT_GT(fpsim::matchMinutiaeDetail(g.probe.minutiae, g.gallery).score, fpsim::kPassMark);
}

std::vector<std::vector<std::uint8_t>> garbageImages() {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::uint8_t v : {0x00, 0xF0, 0xFF})
        out.emplace_back(fpsim::kImageSize, v);
    fpsim::Rng rng(5);
    std::vector<std::uint8_t> noise(fpsim::kImageSize), stripes(fpsim::kImageSize),
        checks(fpsim::kImageSize), spots(fpsim::kImageSize);
    for (std::size_t i = 0; i < fpsim::kImageSize; ++i) {
        const int x = int(i % fpsim::kImageWidth), y = int(i / fpsim::kImageWidth);
        noise[i] = std::uint8_t(rng.next());
        stripes[i] = std::uint8_t(128 + 100 * std::sin(0.7 * x + 0.3 * y));
        checks[i] = ((x / 4 + y / 4) % 2) ? 30 : 220;
        spots[i] = rng.uniform() < 0.02 ? 0 : 240;
    }
    for (auto *img : {&noise, &stripes, &checks, &spots})
        out.push_back(*img);
    return out;
}

TEST(MatcherTest, GarbageImagesNeverCrashNorPass) {
    const auto t = enrolled();
    for (const auto &img : garbageImages()) {
        const std::vector<fpsim::Minutia> ms = fpsim::extractMinutiae(img.data());
        EXPECT_LE(ms.size(), std::size_t(fpsim::kMaxMinutiae));
        const float s = fpsim::matchImage(img.data(), t.data());
        EXPECT_GE(s, 0.0f);
        EXPECT_LT(s, fpsim::kPassMark);
        fpsim::qualityScore(img.data());
    }
    EXPECT_EQ(fpsim::matchImage(nullptr, t.data()), 0.0f);
}

TEST(MatcherTest, GarbageTemplatesNeverCrashNorPass) {
    const fpsim::Image live = fpsim::renderImpression(fpsim::generateMaster(kFinger, kClass),
                                                      fpsim::ImpressionParams{}, 2);
    fpsim::Rng rng(17);
    std::vector<std::array<std::uint8_t, fpsim::kTemplateSize>> templates(8);
    templates[1].fill(0xFF);
    for (auto &b : templates[2])
        b = std::uint8_t(rng.next());
    // A valid header over random records (and random ridge counts), with a checksum that fits:
    // the worst case, in both template versions.
    for (std::size_t k = 3; k < templates.size(); ++k) {
        auto &t = templates[k];
        const bool old = k < 6;
        const std::size_t record = old ? 4 : 7;
        for (auto &b : t)
            b = std::uint8_t(rng.next());
        t[0] = 'F';
        t[1] = 'S';
        t[2] = old ? 1 : 2;
        t[3] = std::uint8_t(k == 3 ? 126 : k == 4 ? 1 : k == 6 ? fpsim::kMaxMinutiae : 40);
        for (std::size_t i = 0; i < t[3]; ++i)
            t[8 + record * i + 2] &= 0xFE; // keep y below 256 so the records are readable
        unsigned sum = t[3];
        for (std::size_t i = 8; i < 8 + record * t[3]; ++i)
            sum += t[i];
        t[7] = std::uint8_t(sum);
    }
    for (const auto &t : templates) {
        const float s = fpsim::matchImage(live.data(), t.data());
        EXPECT_GE(s, 0.0f);
        EXPECT_LT(s, fpsim::kPassMark);
    }
    EXPECT_EQ(fpsim::matchImage(live.data(), nullptr), 0.0f);
}

// Ridge counts separate a true pairing from one that only agrees in geometry: the same
// gallery minutiae with their counts disturbed score lower, and without counts the pairing
// stands on its geometry alone.
TEST(MatcherTest, DisagreeingRidgeCountsLowerTheScore) {
    const fpsim::MasterFingerprint master = fpsim::generateMaster(kFinger, kClass);
    fpsim::ImpressionParams p;
    p.rotationDeg = -10.0f;
    p.shiftY = 12.0f;
    p.distortion = 4.0f;
    const fpsim::Features probe =
        fpsim::extractFeatures(fpsim::renderImpression(master, p, 7).data());
    std::vector<fpsim::Minutia> gallery;
    ASSERT_TRUE(fpsim::decodeTemplate(enrolled().data(), gallery));
    std::vector<fpsim::Minutia> disturbed = gallery, unknown = gallery;
    for (fpsim::Minutia &m : disturbed)
        for (std::uint8_t &c : m.ridgeCounts)
            if (c != fpsim::kUnknownRidgeCount)
                c = std::uint8_t((c + 2) % fpsim::kUnknownRidgeCount);
    for (fpsim::Minutia &m : unknown)
        m.ridgeCounts = fpsim::unknownRidgeCounts();

    const fpsim::MatchDetail d = fpsim::matchFeaturesDetail(probe, gallery);
    EXPECT_GT(d.score, fpsim::kPassMark);
    EXPECT_GE(d.ridgeChecks, 2 * d.paired);
    EXPECT_GT(d.ridgeExact, d.ridgeChecks * 3 / 4);
    EXPECT_LT(fpsim::matchFeaturesDetail(probe, disturbed).score, d.score - 0.1f);
    const fpsim::MatchDetail none = fpsim::matchFeaturesDetail(probe, unknown);
    EXPECT_EQ(none.ridgeChecks, 0);
    EXPECT_GE(none.score, d.score);
    // A probe template carries counts only to its nearest neighbours; they still check.
    EXPECT_GT(fpsim::matchMinutiaeDetail(probe.minutiae, gallery).ridgeChecks, d.paired);
}

} // namespace
