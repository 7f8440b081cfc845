#include "fpsim/fpsim.h"

#include <gtest/gtest.h>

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

TEST(TemplateTest, HoldsAtMost126MinutiaeAndRoundTrips) {
    std::vector<fpsim::Minutia> many;
    for (int i = 0; i < 300; ++i) {
        fpsim::Minutia m;
        m.x = float(i % 256);
        m.y = float((i * 7) % 360);
        m.angle = float(i) * 0.05f;
        m.type = i % 3 ? fpsim::MinutiaType::Ending : fpsim::MinutiaType::Bifurcation;
        m.quality = std::uint8_t(i % 64);
        many.push_back(m);
    }
    std::array<std::uint8_t, fpsim::kTemplateSize> t;
    fpsim::encodeTemplate(many, 12, 80, t.data());
    EXPECT_EQ(t[3], fpsim::kMaxMinutiae);
    EXPECT_EQ(t[4], 1);
    EXPECT_EQ(t[5], 12);

    std::vector<fpsim::Minutia> back;
    ASSERT_TRUE(fpsim::decodeTemplate(t.data(), back));
    ASSERT_EQ(back.size(), std::size_t(fpsim::kMaxMinutiae));
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].x, many[i].x);
        EXPECT_EQ(back[i].y, many[i].y); // y up to 359 needs the ninth bit
        EXPECT_EQ(back[i].type, many[i].type);
        EXPECT_EQ(back[i].quality, many[i].quality);
        const float d = std::fabs(std::remainder(back[i].angle - many[i].angle, 6.2831853f));
        EXPECT_LT(d, 0.025f);
    }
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
    EXPECT_TRUE(damaged(0, 'X'));      // magic
    EXPECT_TRUE(damaged(2, 9));        // version
    EXPECT_TRUE(damaged(3, 127));      // more records than fit
    EXPECT_TRUE(damaged(9, t[9] ^ 1)); // a record byte: checksum no longer fits
    // Bytes 4 and 5 belong to the station and do not make a template invalid.
    EXPECT_FALSE(damaged(4, 0));
    EXPECT_FALSE(damaged(5, 99));
}

TEST(TemplateTest, NoTemplateFromAnEmptyPlaten) {
    std::array<std::uint8_t, fpsim::kTemplateSize> t;
    t.fill(0x77);
    EXPECT_FALSE(fpsim::makeTemplate(fpsim::emptyPlaten(1).data(), 11, t.data()));
    for (std::uint8_t b : t)
        ASSERT_EQ(b, 0);
}

} // namespace
