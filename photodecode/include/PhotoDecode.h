/*
 * PhotoDecode: turns the card's 1024-byte compressed photo into a 24-bit BMP.
 *
 * The decoding itself is done by the outside library DLL_File (libDLL_File.so on Linux),
 * loaded on the first call that needs it and kept for the rest of the process; while it
 * cannot be loaded every call tries again. DLL_File also leaves the decoded photo as
 * zp.bmp in the working directory.
 *
 * Threads: no lock. Callers serialise their calls.
 */
#ifndef PHOTODECODE_H
#define PHOTODECODE_H

#if defined(_WIN32)
#if defined(PHOTODECODE_BUILD)
#define PHOTODECODE_API __declspec(dllexport)
#else
#define PHOTODECODE_API __declspec(dllimport)
#endif
#else
#define PHOTODECODE_API __attribute__((visibility("default")))
#endif

enum {
    PIMGETBMP_OK = 0,             /* bitmap built, *bitmapLength = PIMGETBMP_BITMAP_SIZE */
    PIMGETBMP_NO_DECODER = -1,    /* DLL_File not loadable, or it has no "unpack" */
    PIMGETBMP_DECODE_FAILED = -2, /* unpack returned 0 (failure) */
    /* any other value: the failure result unpack returned, passed back unchanged */
    PIMGETBMP_BITMAP_SIZE = 38862, /* 54-byte header + 126 rows of 308 bytes */
    PIMGETBMP_PHOTO_SIZE = 1024,
    PIMGETBMP_BUFFER_SIZE = 40000 /* the zeroed bitmap buffer QRV_CARDLIB passes */
};

#ifdef __cplusplus
extern "C" {
#endif

/*
 * photo:        the card's photo block, 1024 bytes, read only; the caller's.
 * length:       not read (pass 1024).
 * bitmap:       the caller's buffer, at least PIMGETBMP_BITMAP_SIZE bytes. On success the
 *               header and the 126 pixel rows are written in the decoder's row order
 *               (its first row is the bitmap's bottom row), each pixel's three bytes
 *               reversed (the decoder's red, green, blue become blue, green, red); the 2
 *               alignment bytes ending each row keep what the buffer held. Untouched on
 *               failure.
 * bitmapLength: receives PIMGETBMP_BITMAP_SIZE on success; untouched on failure.
 * Returns a PIMGETBMP_* code above or the failure result of unpack.
 */
PHOTODECODE_API int PimGetBmp(const unsigned char *photo, int length, unsigned char *bitmap,
                              int *bitmapLength);

#ifdef __cplusplus
}
#endif

#endif /* PHOTODECODE_H */
