/*
 * Packs a finger's minutiae into a fixed-size byte template and reads it back, accepting three
 * format versions. A template is an eight-byte header, the main records, then in the current
 * version a count byte and the short secondary records, if the main ones leave room. makeTemplate
 * extracts features from an image and hands them to encodeTemplate, which writes the checksum last
 * because it covers everything after the header. decodeTemplate checks marks, version, counts and
 * checksum before it reads a record. Encoder and decoder must derive the same end offset.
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
constexpr std::uint8_t kVersion = 3;
constexpr std::uint8_t kVersionWithoutSecondary = 2;   // still read
constexpr std::uint8_t kVersionWithoutRidgeCounts = 1; // still read
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kRecordSize = 7;
// Place, type, quality and direction alone: version 1's records, and the secondary minutiae.
constexpr std::size_t kShortRecordSize = 4;
constexpr std::size_t kMaxRecords = (kTemplateSize - kHeaderSize) / kRecordSize;         // 72
constexpr std::size_t kMaxOldRecords = (kTemplateSize - kHeaderSize) / kShortRecordSize; // 126
constexpr int kRidgeCountBits = 3;
// Fewer minutiae than this cannot tell one finger from another.
constexpr std::size_t kMinTemplateMinutiae = 8;

static_assert(kMaxRecords == std::size_t(kMaxMinutiae), "template holds every minutia");

// Each count takes three bits of r[4] to r[6], so more neighbours or a larger unknown mark would
// need a new record layout and version.
static_assert(kRidgeNeighbours * kRidgeCountBits <= 24 && kUnknownRidgeCount < 8,
              "ridge counts fit three bytes");

// Of n minutiae and the bytes from the header up to `end`.
std::uint8_t checksum(const std::uint8_t *tmpl, std::size_t n, std::size_t end) {
    // Starting from the count ties the sum to the number of records; the other header bytes stay
    // outside it.
    unsigned sum = unsigned(n);
    for (std::size_t i = kHeaderSize; i < end; ++i)
        sum += tmpl[i];
    return std::uint8_t(sum & 0xFF);
}

// The first four bytes of a record: place, type, quality, direction.
void writePlace(const Minutia &m, std::uint8_t *r) {
    const int x = std::clamp(int(std::lround(m.x)), 0, kImageWidth - 1);
    const int y = std::clamp(int(std::lround(m.y)), 0, kImageHeight - 1);
    // A turn is cut into 256 steps, so a quarter turn is stored as 64. An angle just short of a
    // full turn rounds to 256, which the mask folds back to 0.
    const int a = int(std::lround(wrapAngle(m.angle) / (2.0f * kPi) * 256.0f)) & 0xFF;
    r[0] = std::uint8_t(x);
    r[1] = std::uint8_t(y & 0xFF);
    // y needs nine bits, and its top one goes into bit 0 here. For y = 300, a bifurcation and
    // quality 40, r[1] is 44 and r[2] is 1 + 2 + 160 = 163. Quality is capped at 63 to fit the
    // upper six bits.
    r[2] = std::uint8_t(((y >> 8) & 1) | (m.type == MinutiaType::Bifurcation ? 2 : 0) |
                        (std::min<int>(m.quality, 63) << 2));
    r[3] = std::uint8_t(a);
}

// False for a place off the image.
bool readPlace(const std::uint8_t *r, Minutia &m) {
    // Nine bits reach 511, so the row has to be checked; m is left untouched when it is refused.
    const int y = r[1] | ((r[2] & 1) << 8);
    if (y >= kImageHeight)
        return false;
    m.x = float(r[0]);
    m.y = float(y);
    m.type = (r[2] & 2) ? MinutiaType::Bifurcation : MinutiaType::Ending;
    m.quality = std::uint8_t(r[2] >> 2);
    m.angle = float(r[3]) * (2.0f * kPi / 256.0f);
    return true;
}

} // namespace

// Counts the short records that fit behind the main ones, less one byte for their count. That
// count is a single byte, hence the limit of 255. When the main records fill the template the room
// is 0, and no count byte is written either.
std::size_t secondaryRoom(std::size_t minutiae) {
    const std::size_t end = kHeaderSize + std::min(minutiae, kMaxRecords) * kRecordSize;
    return end < kTemplateSize
               ? std::min((kTemplateSize - end - 1) / kShortRecordSize, std::size_t(255))
               : 0;
}

void encodeTemplate(const std::vector<Minutia> &minutiae, const std::vector<Minutia> &secondary,
                    std::uint8_t fingerCode, std::uint8_t imageQuality,
                    std::uint8_t out[kTemplateSize]) {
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
        std::uint8_t *r = out + kHeaderSize + i * kRecordSize;
        writePlace(m, r);
        unsigned packed = 0;
        for (int k = 0; k < kRidgeNeighbours; ++k) {
            // The cap also keeps a large count from spilling into the next neighbour's bits.
            const unsigned c = counts ? std::min(m.ridgeCounts[std::size_t(k)], kUnknownRidgeCount)
                                      : kUnknownRidgeCount;
            // Neighbour k sits at bit 3k: counts 2 and 5 in the first two places give 2 + 40 = 42.
            packed |= c << (k * kRidgeCountBits);
        }
        r[4] = std::uint8_t(packed & 0xFF);
        r[5] = std::uint8_t((packed >> 8) & 0xFF);
        r[6] = std::uint8_t(packed >> 16);
    }
    std::size_t end = kHeaderSize + n * kRecordSize;
    if (end < kTemplateSize) {
        // Sorted by falling quality so that the weakest are dropped when room runs out; the stable
        // sort keeps the caller's order among equals.
        std::vector<Minutia> kept = secondary;
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Minutia &a, const Minutia &b) { return a.quality > b.quality; });
        const std::size_t m = std::min(kept.size(), secondaryRoom(n));
        out[end++] = std::uint8_t(m);
        for (std::size_t i = 0; i < m; ++i, end += kShortRecordSize)
            writePlace(kept[i], out + end);
    }
    // Here end is just past the last byte written, the same place decodeTemplate reaches from the
    // two counts.
    out[7] = checksum(out, n, end);
}

void encodeTemplate(const std::vector<Minutia> &minutiae, std::uint8_t fingerCode,
                    std::uint8_t imageQuality, std::uint8_t out[kTemplateSize]) {
    encodeTemplate(minutiae, {}, fingerCode, imageQuality, out);
}

// Both vectors are emptied first and are empty again whenever this returns false.
bool decodeTemplate(const std::uint8_t tmpl[kTemplateSize], std::vector<Minutia> &minutiae,
                    std::vector<Minutia> &secondary) {
    minutiae.clear();
    secondary.clear();
    if (!tmpl || tmpl[0] != kMagic0 || tmpl[1] != kMagic1)
        return false;
    const std::uint8_t version = tmpl[2];
    if (version != kVersion && version != kVersionWithoutSecondary &&
        version != kVersionWithoutRidgeCounts)
        return false;
    const bool old = version == kVersionWithoutRidgeCounts;
    const std::size_t recordSize = old ? kShortRecordSize : kRecordSize;
    const std::size_t n = tmpl[3];
    // The count is a byte and may claim up to 255 records, so it is bounded before the checksum
    // walks over them.
    if (n > (old ? kMaxOldRecords : kMaxRecords))
        return false;
    std::size_t end = kHeaderSize + n * recordSize;
    std::size_t m = 0;
    // Same condition as in the encoder: full main records leave no count byte to read. Older
    // versions end at their main records.
    if (version == kVersion && end < kTemplateSize) {
        m = tmpl[end++];
        if (end + m * kShortRecordSize > kTemplateSize)
            return false;
    }
    if (tmpl[7] != checksum(tmpl, n, end + m * kShortRecordSize))
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t *r = tmpl + kHeaderSize + i * recordSize;
        Minutia mi;
        if (!readPlace(r, mi)) {
            minutiae.clear();
            return false;
        }
        // Version 1 records stop after the direction, so their minutiae keep the default ridge
        // counts.
        if (!old) {
            const unsigned packed = r[4] | (unsigned(r[5]) << 8) | (unsigned(r[6]) << 16);
            for (int k = 0; k < kRidgeNeighbours; ++k)
                mi.ridgeCounts[std::size_t(k)] =
                    std::uint8_t((packed >> (k * kRidgeCountBits)) & ((1u << kRidgeCountBits) - 1));
        }
        minutiae.push_back(mi);
    }
    for (std::size_t i = 0; i < m; ++i) {
        Minutia mi;
        if (!readPlace(tmpl + end + i * kShortRecordSize, mi)) {
            minutiae.clear();
            secondary.clear();
            return false;
        }
        secondary.push_back(mi);
    }
    return true;
}

// The secondary minutiae are still read and checked, so a bad one among them fails this call too.
bool decodeTemplate(const std::uint8_t tmpl[kTemplateSize], std::vector<Minutia> &minutiae) {
    std::vector<Minutia> secondary;
    return decodeTemplate(tmpl, minutiae, secondary);
}

// The output is zeroed before anything can fail, so a false return leaves a template without the
// leading marks, which decodeTemplate refuses.
bool makeTemplate(const std::uint8_t *image, std::uint8_t fingerCode,
                  std::uint8_t out[kTemplateSize]) {
    std::memset(out, 0, kTemplateSize);
    if (!image)
        return false;
    const Features features = extractFeatures(image);
    if (features.minutiae.size() < kMinTemplateMinutiae)
        return false;
    encodeTemplate(features.minutiae, features.secondary, fingerCode, qualityScore(image, features),
                   out);
    return true;
}

} // namespace fpsim
