/*
 * The virtual photo decoder (the stand-in libDLL_File.so) and its photo codec.
 *
 * Photo block: 1024 bytes holding a JPEG 2000 codestream (raw J2K, no JP2 box) of a
 * 102 x 126 picture in one tile with three 8-bit unsigned components (red, green, blue),
 * followed by zero bytes up to the end of the block. The codestream must be complete: it ends with
 * the end-of-codestream marker (0xFF 0xD9) and nothing but zeros follows, so a block that was cut
 * short does not decode.
 *
 * The stand-in exports `unpack` (declared in interfaces/dllfile.h) and the vphoto_* control
 * functions below (they steer the instance that PhotoDecode loads; all are safe to call
 * from any thread). The codec functions further down live in the static library
 * photo_codec, which the stand-in, photo-encode and the card deck tools link; they are not
 * exported by the stand-in.
 */
#ifndef VIRTUAL_PHOTO_DECODER_H
#define VIRTUAL_PHOTO_DECODER_H

#include <dllfile.h>

#if defined(_WIN32)
#define VPHOTO_API __declspec(dllexport)
#else
#define VPHOTO_API __attribute__((visibility("default")))
#endif

enum {
    VPHOTO_WIDTH = UNPACK_WIDTH,
    VPHOTO_HEIGHT = UNPACK_HEIGHT,
    VPHOTO_BLOCK_SIZE = UNPACK_PHOTO_SIZE,               /* photo block */
    VPHOTO_RGB_SIZE = UNPACK_PIXELS_SIZE,                /* 126 rows of 102 pixels of 3 bytes */
    VPHOTO_PIXEL_BUFFER_SIZE = UNPACK_PIXEL_BUFFER_SIZE, /* the buffer unpack's caller provides */
    VPHOTO_FILE_SIZE = 38862                             /* zp.bmp */
};

/* Results of unpack and of the codec functions: UNPACK_OK, or a failure of the virtual
 * decoder's own. */
enum {
    VPHOTO_OK = UNPACK_OK,   /* done */
    VPHOTO_UNDECODABLE = 2,  /* not a complete JPEG 2000 codestream, or it does not decode */
    VPHOTO_WRONG_SIZE = 3,   /* a codestream, but not of one 102 x 126 tile of three 8-bit
                                components */
    VPHOTO_BAD_ARGUMENT = 4, /* a null pointer, or an unpack flag other than 1 */
    VPHOTO_FILE_ERROR = 5,   /* decoded, but zp.bmp could not be written */
    VPHOTO_DOES_NOT_FIT = 6  /* encoder: no codestream of this picture fits the block */
};

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Exported by the stand-in ---------------------------------------------------------- */

/*
 * How the virtual decoder answers unpack (dllfile.h): on success the first VPHOTO_RGB_SIZE
 * bytes of `pixels` hold the picture, the rest is untouched; on failure all of it is. A flag
 * other than 1 is VPHOTO_BAD_ARGUMENT. On success it also writes zp.bmp into the working
 * directory: a 24-bit BMP of the picture, readable and writable by the owner only. It
 * replaces any zp.bmp there (a symbolic link named zp.bmp is replaced, never followed); on
 * failure zp.bmp is left as it was. Returns VPHOTO_OK or one of the failure codes above.
 */

/* Back to the state after load: nothing forced or scripted, call count 0. */
VPHOTO_API void vphoto_reset(void);

/* Makes every later unpack return `result` without reading or writing anything, until
 * vphoto_clear_forced() or vphoto_reset(). */
VPHOTO_API void vphoto_force_result(int result);
VPHOTO_API void vphoto_clear_forced(void);

/* Makes every later unpack ignore the block and deliver these pixels instead (the layout
 * unpack writes: bottom row first, red, green, blue), writing zp.bmp from them as well.
 * `length` must be VPHOTO_RGB_SIZE; the pixels are copied. Null clears the script.
 * Returns 0, or -1 for a bad length. A forced result takes precedence. */
VPHOTO_API int vphoto_script_pixels(const unsigned char *pixels, int length);

/* Number of unpack calls since load or the last reset. */
VPHOTO_API int vphoto_call_count(void);

/* Processor time (the calling thread's CLOCK_THREAD_CPUTIME_ID) that the last unpack call
 * took in all, decoding and zp.bmp included, in nanoseconds; 0 since load or the last reset,
 * and where the system has no such clock. For benchmarks that tell the decoder's share of
 * a read apart from the station's. */
VPHOTO_API long long vphoto_last_unpack_processor_ns(void);

/* ---- Codec (static library photo_codec) ------------------------------------------------ */

/* What the encoder chose. */
typedef struct VPhotoEncodeReport {
    int codestreamBytes; /* length of the codestream at the start of the block */
    int resolutions;     /* wavelet resolution levels */
    double ratio;        /* compression ratio asked of the rate allocator */
    double bitsPerPixel; /* codestreamBytes * 8 / (102 * 126) */
    double psnr;         /* dB of the decoded block against the input (99 when equal) */
} VPhotoEncodeReport;

/*
 * Encodes a picture into a photo block with the highest quality (PSNR) that fits.
 * rgb:    VPHOTO_RGB_SIZE bytes, top row first, each pixel red, green, blue; read only.
 * block:  VPHOTO_BLOCK_SIZE bytes, written whole (codestream, then zeros).
 * report: may be null; filled on success.
 * vphoto_decode_block of the block gives exactly the picture the report's PSNR was
 * measured on, and so does unpack (rows bottom first).
 * Returns VPHOTO_OK, VPHOTO_BAD_ARGUMENT or VPHOTO_DOES_NOT_FIT.
 */
int vphoto_encode_rgb(const unsigned char *rgb, unsigned char *block, VPhotoEncodeReport *report);

/*
 * Decodes a photo block as unpack does, without touching any file.
 * rgb: VPHOTO_RGB_SIZE bytes, top row first, red, green, blue; untouched on failure.
 * Returns VPHOTO_OK, VPHOTO_UNDECODABLE, VPHOTO_WRONG_SIZE or VPHOTO_BAD_ARGUMENT.
 */
int vphoto_decode_block(const unsigned char *block, unsigned char *rgb);

/* PSNR in dB between two pictures of VPHOTO_RGB_SIZE bytes; 99 when they are equal. */
double vphoto_psnr(const unsigned char *a, const unsigned char *b);

/*
 * Draws a made-up cartoon portrait (gradient background, shoulders, neck, head, hair,
 * eyes, brows, nose, mouth) into rgb (VPHOTO_RGB_SIZE bytes, top row first, red, green,
 * blue). Each variant (any int) gives another skin, hair, clothes and background.
 */
void vphoto_draw_portrait(unsigned char *rgb, int variant);

#ifdef __cplusplus
}
#endif

#endif /* VIRTUAL_PHOTO_DECODER_H */
