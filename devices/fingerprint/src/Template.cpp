/*
 * Packs minutiae into a fixed-size byte block and reads such blocks back. makeTemplate runs from
 * image to features to quality score and hands the result to encodeTemplate; decodeTemplate goes
 * the other way and also accepts an older, shorter record. Both directions share the header
 * layout, record sizes and checksum, so a change on one side needs its match on the other. The
 * round trip is lossy: positions, angles and qualities come back rounded or capped.
 */
#include "fpsim/Template.h"

#include "Filters.h"
#include "fpsim/Extractor.h"
#include "fpsim/Image.h"
#include "fpsim/Quality.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fpsim {

namespace {

constexpr std::uint8_t kMagic0 = 'F';
constexpr std::uint8_t kMagic1 = 'S';
constexpr std::uint8_t kVersion = 2;
constexpr std::uint8_t kVersionWithoutRidgeCounts = 1; // still read
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kRecordSize = 7;
constexpr std::size_t kOldRecordSize = 4;
constexpr std::size_t kMaxRecords = (kTemplateSize - kHeaderSize) / kRecordSize;       // 72
constexpr std::size_t kMaxOldRecords = (kTemplateSize - kHeaderSize) / kOldRecordSize; // 126
constexpr int kRidgeCountBits = 3;
// Fewer minutiae than this cannot tell one finger from another.
constexpr std::size_t kMinTemplateMinutiae = 8;

static_assert(kMaxRecords == std::size_t(kMaxMinutiae), "template holds every minutia");

static_assert(kRidgeNeighbours * kRidgeCountBits <= 24 && kUnknownRidgeCount < 8,
              "ridge counts fit three bytes");

// Seeding with the count makes a changed count alter the sum even if the added records are zero.
// The other header bytes, finger code and image quality among them, are not covered.
std::uint8_t checksum(const std::uint8_t *tmpl, std::size_t count, std::size_t recordSize) {
    unsigned sum = unsigned(count);
    for (std::size_t i = kHeaderSize; i < kHeaderSize + count * recordSize; ++i)
        sum += tmpl[i];
    return std::uint8_t(sum & 0xFF);
}

} // namespace

// Minutiae past kMaxRecords are dropped from the end, so the caller's order decides which survive.
void encodeTemplate(const std::vector<Minutia> &minutiae, std::uint8_t fingerCode,
                    std::uint8_t imageQuality, std::uint8_t out[kTemplateSize]) {
    std::memset(out, 0, kTemplateSize);
    const std::size_t n = std::min(minutiae.size(), kMaxRecords);
    // Counts refer to neighbours within the whole set: a cut set cannot keep them.
    const bool counts = minutiae.size() <= kMaxRecords;
    out[0] = kMagic0;
    out[1] = kMagic1;
    out[2] = kVersion;
    out[3] = std::uint8_t(n);
    out[kTemplatePresentOffset] = 1;
    out[kTemplateFingerCodeOffset] = fingerCode;
    out[6] = imageQuality;
    for (std::size_t i = 0; i < n; ++i) {
        const Minutia &m = minutiae[i];
        const int x = std::clamp(int(std::lround(m.x)), 0, kImageWidth - 1);
        const int y = std::clamp(int(std::lround(m.y)), 0, kImageHeight - 1);
        // The mask folds a full turn onto zero: 359.5 degrees gives 255.6, rounds to 256 and is
        // stored as 0.
        const int a = int(std::lround(wrapAngle(m.angle) / (2.0f * kPi) * 256.0f)) & 0xFF;
        std::uint8_t *r = out + kHeaderSize + i * kRecordSize;
        r[0] = std::uint8_t(x);
        r[1] = std::uint8_t(y & 0xFF);
        // Bit 0 is the ninth bit of y, bit 1 the type, bits 2 to 7 the quality capped at 63. For y
        // = 300, r[1] holds 44 and bit 0 is set; decoding gives 44 + 256.
        r[2] = std::uint8_t(((y >> 8) & 1) | (m.type == MinutiaType::Bifurcation ? 2 : 0) |
                            (std::min<int>(m.quality, 63) << 2));
        r[3] = std::uint8_t(a);
        unsigned packed = 0;
        for (int k = 0; k < kRidgeNeighbours; ++k) {
            const unsigned c = counts ? std::min(m.ridgeCounts[std::size_t(k)], kUnknownRidgeCount)
                                      : kUnknownRidgeCount;
            // Neighbour k takes bits 3k to 3k + 2: counts 2 and 5 in the first two places give 2 +
            // 40 = 42.
            packed |= c << (k * kRidgeCountBits);
        }
        r[4] = std::uint8_t(packed & 0xFF);
        r[5] = std::uint8_t((packed >> 8) & 0xFF);
        r[6] = std::uint8_t(packed >> 16);
    }
    // Must come last, since it sums the records just written.
    out[7] = checksum(out, n, kRecordSize);
}

// Any refusal leaves minutiae empty; a valid block with a count of zero returns true with an empty
// list.
bool decodeTemplate(const std::uint8_t tmpl[kTemplateSize], std::vector<Minutia> &minutiae) {
    minutiae.clear();
    if (!tmpl || tmpl[0] != kMagic0 || tmpl[1] != kMagic1)
        return false;
    const bool old = tmpl[2] == kVersionWithoutRidgeCounts;
    if (tmpl[2] != kVersion && !old)
        return false;
    const std::size_t recordSize = old ? kOldRecordSize : kRecordSize;
    const std::size_t n = tmpl[3];
    // The count is bounded first, so the checksum cannot run past the end of the block.
    if (n > (old ? kMaxOldRecords : kMaxRecords) || tmpl[7] != checksum(tmpl, n, recordSize))
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t *r = tmpl + kHeaderSize + i * recordSize;
        const int y = r[1] | ((r[2] & 1) << 8);
        // Nine bits can hold up to 511, more than the image height, so a matching checksum alone
        // does not make y valid.
        if (y >= kImageHeight) {
            minutiae.clear();
            return false;
        }
        Minutia m;
        m.x = float(r[0]);
        m.y = float(y);
        m.type = (r[2] & 2) ? MinutiaType::Bifurcation : MinutiaType::Ending;
        m.quality = std::uint8_t(r[2] >> 2);
        m.angle = float(r[3]) * (2.0f * kPi / 256.0f);
        // Old records end after the angle, so their ridge counts stay as Minutia sets them.
        if (!old) {
            const unsigned packed = r[4] | (unsigned(r[5]) << 8) | (unsigned(r[6]) << 16);
            for (int k = 0; k < kRidgeNeighbours; ++k)
                m.ridgeCounts[std::size_t(k)] =
                    std::uint8_t((packed >> (k * kRidgeCountBits)) & ((1u << kRidgeCountBits) - 1));
        }
        minutiae.push_back(m);
    }
    return true;
}

bool makeTemplate(const std::uint8_t *image, std::uint8_t fingerCode,
                  std::uint8_t out[kTemplateSize]) {
    // Clearing first means a false return leaves zeros, which decodeTemplate refuses for lack of
    // the magic bytes.
    std::memset(out, 0, kTemplateSize);
    if (!image)
        return false;
    const Features features = extractFeatures(image);
    if (features.minutiae.size() < kMinTemplateMinutiae)
        return false;
    encodeTemplate(features.minutiae, fingerCode, qualityScore(image, features), out);
    return true;
}

} // namespace fpsim
