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
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kRecordSize = 4;
constexpr std::size_t kMaxRecords = (kTemplateSize - kHeaderSize) / kRecordSize; // 126
// Fewer minutiae than this cannot tell one finger from another.
constexpr std::size_t kMinTemplateMinutiae = 8;

static_assert(kMaxRecords == std::size_t(kMaxMinutiae), "template holds every minutia");

std::uint8_t checksum(const std::uint8_t *tmpl, std::size_t count) {
    unsigned sum = unsigned(count);
    for (std::size_t i = kHeaderSize; i < kHeaderSize + count * kRecordSize; ++i)
        sum += tmpl[i];
    return std::uint8_t(sum & 0xFF);
}

} // namespace

void encodeTemplate(const std::vector<Minutia> &minutiae, std::uint8_t fingerCode,
                    std::uint8_t imageQuality, std::uint8_t out[kTemplateSize]) {
    std::memset(out, 0, kTemplateSize);
    const std::size_t n = std::min(minutiae.size(), kMaxRecords);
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
        const int a = int(std::lround(wrapAngle(m.angle) / (2.0f * kPi) * 256.0f)) & 0xFF;
        std::uint8_t *r = out + kHeaderSize + i * kRecordSize;
        r[0] = std::uint8_t(x);
        r[1] = std::uint8_t(y & 0xFF);
        r[2] = std::uint8_t(((y >> 8) & 1) | (m.type == MinutiaType::Bifurcation ? 2 : 0) |
                            (std::min<int>(m.quality, 63) << 2));
        r[3] = std::uint8_t(a);
    }
    out[7] = checksum(out, n);
}

bool decodeTemplate(const std::uint8_t tmpl[kTemplateSize], std::vector<Minutia> &minutiae) {
    minutiae.clear();
    if (!tmpl || tmpl[0] != kMagic0 || tmpl[1] != kMagic1 || tmpl[2] != kVersion)
        return false;
    const std::size_t n = tmpl[3];
    if (n > kMaxRecords || tmpl[7] != checksum(tmpl, n))
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t *r = tmpl + kHeaderSize + i * kRecordSize;
        const int y = r[1] | ((r[2] & 1) << 8);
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
        minutiae.push_back(m);
    }
    return true;
}

bool makeTemplate(const std::uint8_t *image, std::uint8_t fingerCode,
                  std::uint8_t out[kTemplateSize]) {
    std::memset(out, 0, kTemplateSize);
    if (!image)
        return false;
    const std::vector<Minutia> minutiae = extractMinutiae(image);
    if (minutiae.size() < kMinTemplateMinutiae)
        return false;
    encodeTemplate(minutiae, fingerCode, qualityScore(image), out);
    return true;
}

} // namespace fpsim
