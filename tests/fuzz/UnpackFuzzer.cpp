// Fuzz target: the photo decoder stand-in's unpack on random 1024-byte photo blocks
// (shorter inputs are zero-padded). Every block either decodes, to the very picture the
// codec decodes (rows bottom first), or fails with a listed code and leaves the caller's
// pixel buffer as it was.
#include "VirtualPhotoDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
[[noreturn]] void fail(const char *what, int r) {
    std::fprintf(stderr, "unpack fuzz: %s (result %d)\n", what, r);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    unsigned char block[VPHOTO_BLOCK_SIZE] = {};
    std::memcpy(block, data, size < sizeof block ? size : sizeof block);
    std::vector<unsigned char> pixels(VPHOTO_PIXEL_BUFFER_SIZE, 0xA5);

    const int r = unpack(block, pixels.data(), 1);
    if (r == VPHOTO_UNDECODABLE || r == VPHOTO_WRONG_SIZE || r == VPHOTO_FILE_ERROR) {
        if (pixels != std::vector<unsigned char>(pixels.size(), 0xA5))
            fail("failure wrote pixels", r);
        return 0;
    }
    if (r != VPHOTO_OK)
        fail("unlisted result", r);

    std::vector<unsigned char> topDown(VPHOTO_RGB_SIZE);
    if (vphoto_decode_block(block, topDown.data()) != VPHOTO_OK)
        fail("unpack decoded a block the codec refuses", r);
    constexpr int kRow = VPHOTO_WIDTH * 3;
    for (int row = 0; row < VPHOTO_HEIGHT; ++row)
        if (std::memcmp(&pixels[static_cast<size_t>(row * kRow)],
                        &topDown[static_cast<size_t>((VPHOTO_HEIGHT - 1 - row) * kRow)], kRow) != 0)
            fail("rows are not the codec's picture bottom first", r);
    for (size_t i = VPHOTO_RGB_SIZE; i < pixels.size(); ++i)
        if (pixels[i] != 0xA5)
            fail("written past the picture", r);
    return 0;
}
