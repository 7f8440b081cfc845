// Uncompressed Windows bitmaps as the station's libraries hand them over: a 14-byte file header
// and a 40-byte BITMAPINFOHEADER, rows bottom to top, each padded to four bytes. Only the
// fields below are set; every other header byte is zero (no resolution, no compression).
#ifndef READERDESK_BMP_WRITER_H
#define READERDESK_BMP_WRITER_H

#include <cstddef>

namespace bmp {

constexpr std::size_t kHeaderSize = 54;        // file header and BITMAPINFOHEADER
constexpr std::size_t kGreyPaletteSize = 1024; // 256 entries of B G R 0

// Bytes of one row of `width` pixels of `bytesPerPixel` bytes, padded to four.
constexpr std::size_t rowSize(int width, int bytesPerPixel) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel) + 3) &
           ~std::size_t(3);
}

// The whole file of an 8-bit grey bitmap; its rows start at kHeaderSize + kGreyPaletteSize.
constexpr std::size_t greyFileSize(int width, int height) {
    return kHeaderSize + kGreyPaletteSize + rowSize(width, 1) * static_cast<std::size_t>(height);
}

// The whole file of a 24-bit bitmap; its rows start at kHeaderSize.
constexpr std::size_t colourFileSize(int width, int height) {
    return kHeaderSize + rowSize(width, 3) * static_cast<std::size_t>(height);
}

// Writes the header and the 256-grey palette (entry i is i, i, i) of an 8-bit `width` x
// `height` bitmap into `out` (kHeaderSize + kGreyPaletteSize bytes); the caller puts the rows
// after them.
void writeGreyHead(unsigned char *out, int width, int height);

// Writes a 24-bit `width` x `height` bitmap into `out` (colourFileSize bytes) from `rgb`:
// `height` packed rows of red, green, blue, in the order the file keeps them (bottom row
// first). The padding bytes at the end of each row are left as the caller had them.
void writeColour(unsigned char *out, const unsigned char *rgb, int width, int height);

} // namespace bmp

#endif
