#include "BmpWriter.h"

#include <cstdint>
#include <cstring>

namespace bmp {

namespace {

void put16(unsigned char *p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// `height` is positive: the rows are stored bottom row first.
void writeHeader(unsigned char *out, int width, int height, int bitsPerPixel,
                 std::size_t pixelOffset, std::size_t imageSize, std::uint32_t colours) {
    std::memset(out, 0, kHeaderSize);
    out[0] = 'B';
    out[1] = 'M';
    put32(out + 2, static_cast<std::uint32_t>(pixelOffset + imageSize));
    put32(out + 10, static_cast<std::uint32_t>(pixelOffset));
    put32(out + 14, 40);
    put32(out + 18, static_cast<std::uint32_t>(width));
    put32(out + 22, static_cast<std::uint32_t>(height));
    put16(out + 26, 1);
    put16(out + 28, static_cast<std::uint16_t>(bitsPerPixel));
    put32(out + 34, static_cast<std::uint32_t>(imageSize));
    put32(out + 46, colours);
}

} // namespace

void writeGreyHead(unsigned char *out, int width, int height) {
    writeHeader(out, width, height, 8, kHeaderSize + kGreyPaletteSize,
                rowSize(width, 1) * static_cast<std::size_t>(height), 256);
    for (std::uint32_t i = 0; i < 256; ++i)
        put32(out + kHeaderSize + 4 * i, i | i << 8 | i << 16);
}

void writeColour(unsigned char *out, const unsigned char *rgb, int width, int height) {
    const std::size_t row = rowSize(width, 3);
    writeHeader(out, width, height, 24, kHeaderSize, row * static_cast<std::size_t>(height), 0);
    const std::size_t packed = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        const unsigned char *src = rgb + static_cast<std::size_t>(y) * packed;
        unsigned char *dst = out + kHeaderSize + static_cast<std::size_t>(y) * row;
        for (int x = 0; x < width; ++x) {
            dst[3 * x + 0] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x + 0];
        }
    }
}

} // namespace bmp
