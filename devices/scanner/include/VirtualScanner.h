/*
 * Control of the virtual fingerprint scanner (the stand-in libID_FprCap.so).
 *
 * The stand-in exports the twenty LIVESCAN_* entries of the capture library and these
 * control functions for tests and tools. A test that links the stand-in, or finds these
 * functions in the loaded library, steers the very instance the station talks to.
 *
 * Behaviour of the virtual scanner:
 *  - one channel (0); images are 256 pixels by 360 rows, one grey byte a pixel, rows top
 *    to bottom, no header: 92160 bytes;
 *  - it is attached unless told otherwise; LIVESCAN_Init gives 1 when it is attached and
 *    VSCANNER_ERR_NO_DEVICE when not; LIVESCAN_Close closes what LIVESCAN_Init opened;
 *  - LIVESCAN_GetFPRawData, between LIVESCAN_BeginCapture and LIVESCAN_EndCapture,
 *    writes one image: the finger placed on the platen, or the empty platen (light grey)
 *    when none is. Every capture carries a little sensor noise of its own, so no two
 *    captures are byte for byte the same, as with a real sensor;
 *  - LIVESCAN_SetBufferEmpty fills the given buffer with the empty-platen grey.
 *
 * Result codes of the LIVESCAN_* entries: 1 success; VSCANNER_ERR_* below on failure.
 *
 * All functions are safe to call from any thread.
 */
#ifndef VIRTUAL_SCANNER_H
#define VIRTUAL_SCANNER_H

#if defined(_WIN32)
#define VSCANNER_API __declspec(dllexport)
#else
#define VSCANNER_API __attribute__((visibility("default")))
#endif

enum {
    VSCANNER_WIDTH = 256,
    VSCANNER_HEIGHT = 360,
    VSCANNER_IMAGE_SIZE = 92160,
    /* Grey level of the empty platen. */
    VSCANNER_PLATEN_GREY = 235
};

enum {
    VSCANNER_OK = 1,
    VSCANNER_ERR_ARGUMENT = -1,      /* bad channel, null buffer, value out of range */
    VSCANNER_ERR_NO_DEVICE = -2,     /* the scanner is not attached */
    VSCANNER_ERR_NOT_OPEN = -3,      /* LIVESCAN_Init has not succeeded */
    VSCANNER_ERR_NOT_CAPTURING = -4, /* no LIVESCAN_BeginCapture before this call */
    VSCANNER_ERR_UNSUPPORTED = -5    /* the virtual scanner has no such function */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the state after load: attached, closed, no finger, no forced result, an empty
 * call count. */
VSCANNER_API void vscanner_reset(void);

/* Attaches (non-zero) or detaches (0) the scanner. Detaching also closes it. */
VSCANNER_API void vscanner_set_attached(int attached);

/* Makes every later LIVESCAN_Init return `result` without opening anything (a result of
 * 1 opens the scanner as a success does), until vscanner_clear_forced_init() or
 * vscanner_reset(). */
VSCANNER_API void vscanner_force_init_result(int result);
VSCANNER_API void vscanner_clear_forced_init(void);

/* Places a finger: `image` is one 92160-byte image, copied. Returns 0, or -1 when `image`
 * is null. */
VSCANNER_API int vscanner_place_finger(const unsigned char *image);

/* Places the synthetic finger vscanner_render_finger(seed, contrast) draws. */
VSCANNER_API int vscanner_place_synthetic_finger(unsigned int seed, int contrast);

/* Lifts the finger: later captures show the empty platen. */
VSCANNER_API void vscanner_lift_finger(void);

/* Draws a synthetic finger into `image` (92160 bytes, caller-owned): ridges about nine
 * pixels apart inside an elliptic print on the empty platen. The same seed always gives
 * the same finger; `contrast` (0 to 110) is the ridge amplitude in grey levels, the
 * firmness of the touch. Returns 0, or -1 for a null buffer or a contrast out of range. */
VSCANNER_API int vscanner_render_finger(unsigned int seed, int contrast, unsigned char *image);

/* Number of calls of `entry` (for example "LIVESCAN_Init") since load or the last reset. */
VSCANNER_API int vscanner_call_count(const char *entry);

#ifdef __cplusplus
}
#endif

#endif /* VIRTUAL_SCANNER_H */
