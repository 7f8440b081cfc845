/*
 * DLL_File: the photo decoding library (entry `unpack`) that PhotoDecode loads on the first
 * photo it decodes.
 *
 * The one declaration of its contract: PhotoDecode takes the entry's type from here, and the
 * virtual photo decoder of the device kit defines `unpack` against this declaration, so a
 * type that differs anywhere does not build.
 *
 * A plain C function with the platform's C calling convention; int is 32 bits.
 */
#ifndef READERDESK_DLLFILE_H
#define READERDESK_DLLFILE_H

/* The entry leaves the library that defines it; declaring it exports nothing. */
#if defined(_WIN32)
#if defined(DLLFILE_API_BUILD)
#define DLLFILE_API __declspec(dllexport)
#else
#define DLLFILE_API __declspec(dllimport)
#endif
#else
#define DLLFILE_API __attribute__((visibility("default")))
#endif

enum {
    UNPACK_OK = 1, /* decoded; any other result is a failure */

    UNPACK_PHOTO_SIZE = 1024,         /* the card's compressed photo block */
    UNPACK_PIXEL_BUFFER_SIZE = 40000, /* the caller's pixel buffer */
    UNPACK_WIDTH = 102,
    UNPACK_HEIGHT = 126,
    UNPACK_ROW_SIZE = 306,     /* 102 pixels of 3 bytes, rows packed */
    UNPACK_PIXELS_SIZE = 38556 /* the 126 rows at the start of the pixel buffer */
};

#ifdef __cplusplus
extern "C" {
#endif

/*
 * photo:  the card's photo block, UNPACK_PHOTO_SIZE bytes, exactly as the reader delivered
 *         it; read only, the caller's.
 * pixels: the caller's buffer of UNPACK_PIXEL_BUFFER_SIZE bytes. On UNPACK_OK its first
 *         UNPACK_PIXELS_SIZE bytes hold the photo: UNPACK_HEIGHT rows of UNPACK_ROW_SIZE
 *         bytes, the bottom row of the picture first, each pixel red, green, blue (PhotoDecode
 *         stores the rows in this order as a bitmap, each pixel's bytes reversed).
 * flag:   always 1.
 * Returns UNPACK_OK, or a failure code of the library's own (the virtual decoder's are in
 * devices/photo/include/VirtualPhotoDecoder.h; PhotoDecode.h says what PimGetBmp makes of
 * them). The library keeps no pointer after the call.
 *
 * The station also relies on a successful call leaving the decoded photo as zp.bmp in the
 * process's working directory: nothing else writes that file, and the station shows it.
 */
DLLFILE_API int unpack(const unsigned char *photo, unsigned char *pixels, int flag);

#ifdef __cplusplus
}
#endif

#endif /* READERDESK_DLLFILE_H */
