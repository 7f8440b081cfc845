#include "PhotoDecode.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The decoder's contract: unpack(photo block, 40000-byte pixel buffer, 1) returns 1 when
// the buffer holds 126 packed rows of 102 three-byte pixels.
using UnpackFn = int (*)(const unsigned char *photo, unsigned char *pixels, int flag);

constexpr int kWidth = 102;
constexpr int kHeight = 126;
constexpr int kPixelBufferSize = 40000;
constexpr int kDecoderRow = kWidth * 3;            // 306
constexpr int kBitmapRow = (kDecoderRow + 3) & ~3; // 308: rows align to 4 bytes
constexpr int kHeaderSize = 54;
constexpr int kImageSize = kBitmapRow * kHeight; // 38808
static_assert(kHeaderSize + kImageSize == PIMGETBMP_BITMAP_SIZE, "bitmap size");
static_assert(kDecoderRow * kHeight <= kPixelBufferSize, "pixel buffer size");

// Loaded once for the process and never unloaded; stays 0 while the load fails, so the
// next call tries again. The platform's loader is called directly rather than through
// LibraryBinding: this library uses no Qt, and it binds one entry.
int g_loaded = 0;
UnpackFn g_unpack = nullptr;

#if defined(_WIN32)
HMODULE g_handle = nullptr;
bool loadDecoder() {
    g_handle = ::LoadLibraryA("DLL_File.dll");
    if (!g_handle)
        return false;
    g_unpack = reinterpret_cast<UnpackFn>(::GetProcAddress(g_handle, "unpack"));
    return true;
}
#else
void *g_handle = nullptr;
bool loadDecoder() {
    g_handle = ::dlopen("libDLL_File.so", RTLD_NOW | RTLD_LOCAL);
    if (!g_handle)
        return false;
    g_unpack = reinterpret_cast<UnpackFn>(::dlsym(g_handle, "unpack"));
    return true;
}
#endif

void put16(unsigned char *p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void writeHeader(unsigned char *b) {
    std::memset(b, 0, kHeaderSize);
    b[0] = 'B';
    b[1] = 'M';
    put32(b + 2, PIMGETBMP_BITMAP_SIZE);
    put32(b + 10, kHeaderSize);
    put32(b + 14, 40);
    put32(b + 18, kWidth);
    put32(b + 22, kHeight); // positive: bottom row first
    put16(b + 26, 1);
    put16(b + 28, 24);
    put32(b + 34, kImageSize);
}

} // namespace

extern "C" PHOTODECODE_API int PimGetBmp(const unsigned char *photo, int /*length*/,
                                         unsigned char *bitmap, int *bitmapLength) {
    if (g_loaded == 0) {
        if (!loadDecoder())
            return PIMGETBMP_NO_DECODER;
        g_loaded = 1;
    }
    // A decoder without the entry point stays loaded but can never decode.
    if (g_unpack == nullptr)
        return PIMGETBMP_NO_DECODER;

    unsigned char pixels[kPixelBufferSize] = {};
    const int r = g_unpack(photo, pixels, 1);
    if (r != 1)
        return r == 0 ? PIMGETBMP_DECODE_FAILED : r; // 0 would read as success

    writeHeader(bitmap);
    for (int row = 0; row < kHeight; ++row) {
        const unsigned char *src = pixels + row * kDecoderRow;
        unsigned char *dst = bitmap + kHeaderSize + row * kBitmapRow;
        for (int x = 0; x < kWidth; ++x) {
            dst[3 * x + 0] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x + 0];
        }
        // dst[306] and dst[307], the alignment bytes, are left as the caller had them.
    }
    *bitmapLength = PIMGETBMP_BITMAP_SIZE;
    return PIMGETBMP_OK;
}
