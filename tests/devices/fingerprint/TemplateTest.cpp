#include "fpsim/fpsim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

fpsim::Image goodImpression(std::uint64_t seed) {
    const fpsim::MasterFingerprint m =
        fpsim::generateMaster(seed, fpsim::FingerClass(seed % fpsim::kFingerClassCount));
    return fpsim::renderImpression(m, fpsim::ImpressionParams{}, seed);
}

// The station reads byte 4 (present) and byte 5 (finger position code) of every template.
TEST(TemplateTest, CarriesPresentFlagAndFingerCodeAsGiven) {
    const fpsim::Image img = goodImpression(31);
    for (int code : {11, 15, 20, 97, 98, 99, 0, 255}) {
        // A canary beyond the 512 bytes catches any write past the template.
        std::array<std::uint8_t, fpsim::kTemplateSize + 64> buf;
        buf.fill(0xA5);
        ASSERT_TRUE(fpsim::makeTemplate(img.data(), std::uint8_t(code), buf.data()));
        EXPECT_EQ(buf[4], 1);
        EXPECT_EQ(buf[5], code);
        for (std::size_t i = fpsim::kTemplateSize; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0xA5) << "byte " << i;
    }
}

std::vector<fpsim::Minutia> syntheticMinutiae(int n) {
    std::vector<fpsim::Minutia> out;
    for (int i = 0; i < n; ++i) {
        fpsim::Minutia m;
        m.x = float(i % 256);
        m.y = float((i * 7) % 360);
        m.angle = float(i) * 0.05f;
        m.type = i % 3 ? fpsim::MinutiaType::Ending : fpsim::MinutiaType::Bifurcation;
        m.quality = std::uint8_t(i % 64);
        for (int k = 0; k < fpsim::kRidgeNeighbours; ++k)
            m.ridgeCounts[std::size_t(k)] = std::uint8_t((i + k) % 8);
        out.push_back(m);
    }
    return out;
}

TEST(TemplateTest, RoundTripsMinutiaeAndRidgeCounts) {
    for (int n : {fpsim::kMaxMinutiae, 300}) {
        const std::vector<fpsim::Minutia> ms = syntheticMinutiae(n);
        std::array<std::uint8_t, fpsim::kTemplateSize> t;
        fpsim::encodeTemplate(ms, 12, 80, t.data());
        EXPECT_EQ(t[3], fpsim::kMaxMinutiae);
        EXPECT_EQ(t[4], 1);
        EXPECT_EQ(t[5], 12);

        std::vector<fpsim::Minutia> back;
        ASSERT_TRUE(fpsim::decodeTemplate(t.data(), back));
        ASSERT_EQ(back.size(), std::size_t(fpsim::kMaxMinutiae));
        for (std::size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(back[i].x, ms[i].x);
            EXPECT_EQ(back[i].y, ms[i].y); // y up to 359 needs the ninth bit
            EXPECT_EQ(back[i].type, ms[i].type);
            EXPECT_EQ(back[i].quality, ms[i].quality);
            const float d = std::fabs(std::remainder(back[i].angle - ms[i].angle, 6.2831853f));
            EXPECT_LT(d, 0.025f);
            // Counts refer to neighbours in the whole set: a cut set cannot keep them.
            EXPECT_EQ(back[i].ridgeCounts,
                      n > fpsim::kMaxMinutiae ? fpsim::unknownRidgeCounts() : ms[i].ridgeCounts)
                << i;
        }
    }
}

// The counts are stored in the order of each minutia's nearest neighbours, which the matcher
// finds again from the decoded positions: they must come out as extraction measured them.
TEST(TemplateTest, ExtractedRidgeCountsSurviveTheTemplate) {
    const fpsim::Image img = goodImpression(33);
    const std::vector<fpsim::Minutia> ms = fpsim::extractMinutiae(img.data());
    std::array<std::uint8_t, fpsim::kTemplateSize> t;
    ASSERT_TRUE(fpsim::makeTemplate(img.data(), 11, t.data()));
    std::vector<fpsim::Minutia> back;
    ASSERT_TRUE(fpsim::decodeTemplate(t.data(), back));
    ASSERT_EQ(back.size(), ms.size());
    int known = 0;
    for (std::size_t i = 0; i < ms.size(); ++i) {
        EXPECT_EQ(back[i].ridgeCounts, ms[i].ridgeCounts) << i;
        for (std::uint8_t c : ms[i].ridgeCounts)
            known += c != fpsim::kUnknownRidgeCount;
    }
    EXPECT_GT(known, int(ms.size()) * fpsim::kRidgeNeighbours / 2);
}

// What the extraction's clean-up took away fills the room the minutiae leave, the most
// reliable first; a full template carries none.
TEST(TemplateTest, SecondaryMinutiaeFillTheRoomLeftMostReliableFirst) {
    std::vector<fpsim::Minutia> secondary = syntheticMinutiae(150);
    for (std::size_t i = 0; i < secondary.size(); ++i)
        secondary[i].quality = std::uint8_t((i * 37) % 64);
    std::vector<fpsim::Minutia> byQuality = secondary;
    std::stable_sort(
        byQuality.begin(), byQuality.end(),
        [](const fpsim::Minutia &a, const fpsim::Minutia &b) { return a.quality > b.quality; });
    for (const int n : {20, 60, fpsim::kMaxMinutiae}) {
        SCOPED_TRACE(n);
        std::array<std::uint8_t, fpsim::kTemplateSize + 64> buf;
        buf.fill(0xA5);
        fpsim::encodeTemplate(syntheticMinutiae(n), secondary, 12, 80, buf.data());
        for (std::size_t i = fpsim::kTemplateSize; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0xA5) << "byte " << i;
        std::vector<fpsim::Minutia> back, backSecondary;
        ASSERT_TRUE(fpsim::decodeTemplate(buf.data(), back, backSecondary));
        EXPECT_EQ(back.size(), std::size_t(n));
        const std::size_t room =
            n < fpsim::kMaxMinutiae ? (512 - 8 - 7 * std::size_t(n) - 1) / 4 : 0;
        ASSERT_EQ(backSecondary.size(), std::min(room, secondary.size()));
        for (std::size_t i = 0; i < backSecondary.size(); ++i) {
            EXPECT_EQ(backSecondary[i].x, byQuality[i].x);
            EXPECT_EQ(backSecondary[i].y, byQuality[i].y);
            EXPECT_EQ(backSecondary[i].type, byQuality[i].type);
            EXPECT_EQ(backSecondary[i].quality, byQuality[i].quality);
            EXPECT_LT(
                std::fabs(std::remainder(backSecondary[i].angle - byQuality[i].angle, 6.2831853f)),
                0.025f);
        }
    }
}

// A template of the second version is one without secondary minutiae.
TEST(TemplateTest, ReadsVersionTwoTemplates) {
    std::array<std::uint8_t, fpsim::kTemplateSize> t;
    fpsim::encodeTemplate(syntheticMinutiae(40), {}, 11, 70, t.data());
    t[2] = 2; // the count of secondary minutiae, 0, is one of the zeros after the records
    std::vector<fpsim::Minutia> ms, secondary = syntheticMinutiae(3);
    ASSERT_TRUE(fpsim::decodeTemplate(t.data(), ms, secondary));
    EXPECT_EQ(ms.size(), 40u);
    EXPECT_TRUE(secondary.empty());
    EXPECT_EQ(ms[39].ridgeCounts, syntheticMinutiae(40)[39].ridgeCounts);
}

// Templates of the first version (4-byte records, no ridge counts) are still read.
TEST(TemplateTest, ReadsVersionOneTemplates) {
    std::array<std::uint8_t, fpsim::kTemplateSize> t{};
    t[0] = 'F';
    t[1] = 'S';
    t[2] = 1;
    t[3] = 100; // more than a current template holds
    t[4] = 1;
    t[5] = 11;
    unsigned sum = t[3];
    for (std::size_t i = 0; i < t[3]; ++i) {
        std::uint8_t *r = t.data() + 8 + 4 * i;
        r[0] = std::uint8_t(i * 2);
        r[1] = std::uint8_t(i);
        r[2] = std::uint8_t(1 | 2 | (20 << 2)); // y bit 8, bifurcation, quality 20
        r[3] = 64;                              // a quarter turn
        sum += r[0] + r[1] + r[2] + r[3];
    }
    t[7] = std::uint8_t(sum);
    std::vector<fpsim::Minutia> ms;
    ASSERT_TRUE(fpsim::decodeTemplate(t.data(), ms));
    ASSERT_EQ(ms.size(), 100u);
    EXPECT_EQ(ms[99].x, 198.0f);
    EXPECT_EQ(ms[99].y, 256.0f + 99.0f);
    EXPECT_EQ(ms[99].type, fpsim::MinutiaType::Bifurcation);
    EXPECT_EQ(ms[99].quality, 20);
    EXPECT_NEAR(ms[99].angle, 1.5708f, 1e-3f);
    EXPECT_EQ(ms[99].ridgeCounts, fpsim::unknownRidgeCounts());
}

TEST(TemplateTest, RejectsDamagedTemplates) {
    std::array<std::uint8_t, fpsim::kTemplateSize> t;
    ASSERT_TRUE(fpsim::makeTemplate(goodImpression(32).data(), 11, t.data()));
    std::vector<fpsim::Minutia> ms;
    ASSERT_TRUE(fpsim::decodeTemplate(t.data(), ms));

    auto damaged = [&](std::size_t offset, std::uint8_t value) {
        std::array<std::uint8_t, fpsim::kTemplateSize> d = t;
        d[offset] = value;
        return !fpsim::decodeTemplate(d.data(), ms) && ms.empty();
    };
    EXPECT_TRUE(damaged(0, 'X'));                     // magic
    EXPECT_TRUE(damaged(2, 9));                       // version
    EXPECT_TRUE(damaged(3, fpsim::kMaxMinutiae + 1)); // more records than fit
    EXPECT_TRUE(damaged(9, t[9] ^ 1));                // a record byte: checksum no longer fits
    // Bytes 4 and 5 belong to the station and do not make a template invalid.
    EXPECT_FALSE(damaged(4, 0));
    EXPECT_FALSE(damaged(5, 99));

    // With a checksum that fits: more secondary minutiae than the 512 bytes hold, or one off the
    // image, make no template either.
    const std::size_t count = 8 + 7 * std::size_t(t[3]);
    ASSERT_LT(count, fpsim::kTemplateSize);
    ASSERT_GT(t[count], 0);
    auto withChecksum = [](std::array<std::uint8_t, fpsim::kTemplateSize> d, std::size_t end) {
        unsigned sum = d[3];
        for (std::size_t i = 8; i < end; ++i)
            sum += d[i];
        d[7] = std::uint8_t(sum);
        return d;
    };
    std::vector<fpsim::Minutia> secondary;
    std::array<std::uint8_t, fpsim::kTemplateSize> d = t;
    d[count] = std::uint8_t((fpsim::kTemplateSize - count) / 4 + 1);
    d = withChecksum(d, fpsim::kTemplateSize);
    EXPECT_FALSE(fpsim::decodeTemplate(d.data(), ms, secondary));
    EXPECT_TRUE(ms.empty() && secondary.empty());
    d = t;
    d[count + 1 + 1] = 0xFF; // y low byte
    d[count + 1 + 2] |= 1;   // y bit 8: 511
    d = withChecksum(d, count + 1 + 4 * std::size_t(t[count]));
    EXPECT_FALSE(fpsim::decodeTemplate(d.data(), ms, secondary));
    EXPECT_TRUE(ms.empty() && secondary.empty());
}

TEST(TemplateTest, NoTemplateFromAnEmptyPlaten) {
    std::array<std::uint8_t, fpsim::kTemplateSize> t;
    t.fill(0x77);
    EXPECT_FALSE(fpsim::makeTemplate(fpsim::emptyPlaten(1).data(), 11, t.data()));
    for (std::uint8_t b : t)
        ASSERT_EQ(b, 0);
}

} // namespace
