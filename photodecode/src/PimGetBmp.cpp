#include "PhotoDecode.h"

#include "BmpWriter.h"

#include <dllfile.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The decoder's entry, of the type dllfile.h declares.
using UnpackFn = decltype(&unpack);

constexpr int kWidth = UNPACK_WIDTH;
constexpr int kHeight = UNPACK_HEIGHT;
constexpr int kPixelBufferSize = UNPACK_PIXEL_BUFFER_SIZE;
constexpr int kDecoderRow = UNPACK_ROW_SIZE; // 306; the bitmap's rows are 308, aligned to 4 bytes
static_assert(bmp::colourFileSize(kWidth, kHeight) == PIMGETBMP_BITMAP_SIZE, "bitmap size");
static_assert(kDecoderRow == kWidth * 3 && kDecoderRow * kHeight == UNPACK_PIXELS_SIZE &&
                  UNPACK_PIXELS_SIZE <= kPixelBufferSize,
              "pixel buffer size");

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
    if (r != UNPACK_OK)
        return r == 0 ? PIMGETBMP_DECODE_FAILED : r; // 0 would read as success

    // The decoder's rows are already bottom row first. The two alignment bytes of each row are
    // left as the caller had them.
    bmp::writeColour(bitmap, pixels, kWidth, kHeight);
    *bitmapLength = PIMGETBMP_BITMAP_SIZE;
    return PIMGETBMP_OK;
}
