// Fuzz target: PimGetBmp over whatever the photo decoder hands back. The first byte picks
// the decoder's answer: even, it "decodes" the rest of the input (repeated to fill the
// 102 x 126 picture) as its pixels; odd, it returns the int in the next four bytes.
// The bitmap must be the header and the rows in decoder order with each pixel's bytes
// reversed, the alignment bytes and everything past the bitmap untouched; on failure
// neither the buffer nor the length may change.
#include "PhotoDecode.h"
#include "VirtualPhotoDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned char kUntouched = 0xA5;
constexpr int kBufferSize = 40000; // what the card library passes
constexpr int kRow = VPHOTO_WIDTH * 3;
constexpr int kBitmapRow = 308;
constexpr unsigned char kHeader[54] = {
    'B', 'M', 0xCE, 0x97, 0,   0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0,    0,
    102, 0,   0,    0,    126, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 0x98, 0x97,
    0,   0,   0,    0,    0,   0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0,    0};

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "PimGetBmp fuzz: %s\n", what);
    std::abort();
}

void checkBitmap(const std::vector<unsigned char> &bitmap, const unsigned char *pixels) {
    if (std::memcmp(bitmap.data(), kHeader, sizeof kHeader) != 0)
        fail("header");
    for (int row = 0; row < VPHOTO_HEIGHT; ++row) {
        const unsigned char *src = pixels + row * kRow;
        const unsigned char *dst = bitmap.data() + 54 + row * kBitmapRow;
        for (int x = 0; x < VPHOTO_WIDTH; ++x)
            if (dst[3 * x] != src[3 * x + 2] || dst[3 * x + 1] != src[3 * x + 1] ||
                dst[3 * x + 2] != src[3 * x])
                fail("pixel not stored in reverse byte order in its row");
        if (dst[kRow] != kUntouched || dst[kRow + 1] != kUntouched)
            fail("alignment bytes written");
    }
    for (int i = PIMGETBMP_BITMAP_SIZE; i < kBufferSize; ++i)
        if (bitmap[static_cast<size_t>(i)] != kUntouched)
            fail("written past the bitmap");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const unsigned char photo[PIMGETBMP_PHOTO_SIZE] = {};
    std::vector<unsigned char> bitmap(kBufferSize, kUntouched);
    int length = -7;

    if ((data[0] & 1) == 0) {
        std::vector<unsigned char> pixels(VPHOTO_RGB_SIZE, 0);
        if (size > 1)
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = data[1 + i % (size - 1)];
        vphoto_clear_forced();
        if (vphoto_script_pixels(pixels.data(), VPHOTO_RGB_SIZE) != 0)
            fail("script refused");
        if (PimGetBmp(photo, PIMGETBMP_PHOTO_SIZE, bitmap.data(), &length) != PIMGETBMP_OK ||
            length != PIMGETBMP_BITMAP_SIZE)
            fail("decoded picture not reported as a bitmap");
        checkBitmap(bitmap, pixels.data());
        return 0;
    }

    std::int32_t result = 0;
    std::memcpy(&result, data + 1, size - 1 < 4 ? size - 1 : 4);
    vphoto_force_result(result);
    const int r = PimGetBmp(photo, PIMGETBMP_PHOTO_SIZE, bitmap.data(), &length);
    if (result == VPHOTO_OK) {
        // The decoder claims success without writing: the zeroed pixel buffer is the photo.
        const std::vector<unsigned char> black(VPHOTO_RGB_SIZE, 0);
        if (r != PIMGETBMP_OK || length != PIMGETBMP_BITMAP_SIZE)
            fail("success not reported");
        checkBitmap(bitmap, black.data());
        return 0;
    }
    if (r != (result == 0 ? PIMGETBMP_DECODE_FAILED : result))
        fail("failure result not passed back");
    if (length != -7 || bitmap != std::vector<unsigned char>(kBufferSize, kUntouched))
        fail("failure touched the bitmap or its length");
    return 0;
}
