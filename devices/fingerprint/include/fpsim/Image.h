// Raw scanner images as the station handles them: 256 x 360, 8-bit grey, rows top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fpsim {

constexpr int kImageWidth = 256;
constexpr int kImageHeight = 360;
constexpr std::size_t kImageSize = std::size_t(kImageWidth) * kImageHeight; // 92160 bytes
// What the station's capture buffer holds before a scanner writes into it.
constexpr std::uint8_t kEmptyBufferFill = 0xF0;

struct Image {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kImageSize, kEmptyBufferFill);

    std::uint8_t *data() { return pixels.data(); }
    const std::uint8_t *data() const { return pixels.data(); }
    std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * kImageWidth + x]; }
};

} // namespace fpsim
