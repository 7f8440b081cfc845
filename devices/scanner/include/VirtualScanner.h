/*
 * Control of the virtual fingerprint scanner (the stand-in libID_FprCap.so).
 *
 * The stand-in exports the twenty LIVESCAN_* entries of the capture library (declared in
 * interfaces/livescan.h) and these control functions for tests and tools. A test that
 * links the stand-in, or finds these functions in the loaded library, steers the very
 * instance the station talks to.
 *
 * Behaviour of the virtual scanner:
 *  - one channel (0); images are 256 pixels by 360 rows, one grey byte a pixel, rows top
 *    to bottom, no header: 92160 bytes;
 *  - it is attached unless told otherwise; LIVESCAN_Init gives 1 when it is attached and
 *    VSCANNER_ERR_NO_DEVICE when not; LIVESCAN_Close closes what LIVESCAN_Init opened;
 *  - LIVESCAN_GetFPRawData, between LIVESCAN_BeginCapture and LIVESCAN_EndCapture,
 *    writes one image: what lies on the platen, or the empty platen (light grey) when
 *    nothing does. Every capture carries a little sensor noise of its own, so no two
 *    captures are byte for byte the same, as with a real sensor;
 *  - a live finger (vscanner_place_live_finger) gives a fresh impression every capture: a
 *    light touch first, its contact and contrast growing over the first captures, settled
 *    from capture VSCANNER_SETTLE_CAPTURES on and moving a little between captures. The
 *    algorithm stand-in grades the empty platen 20 or less, the settling touch higher,
 *    the settled finger 54 or more;
 *  - LIVESCAN_SetBufferEmpty fills the given buffer with the empty-platen grey.
 *
 * Driven from another process: the scanner follows the state directory that the vdev tool
 * writes (READERDESK_VDEV_DIR; when unset ${XDG_RUNTIME_DIR:-/tmp}/readerdesk-vdev-<uid>;
 * set and empty: none). Each capture looks for a new finger there (one stat when nothing
 * changed): a live finger of a given seed and class, or a PGM image pressed on like a
 * finger. While the scanner is open it keeps its process id in scanner/station and counts
 * the captures of the current finger in scanner/captures. The directory is used only when
 * it is ours and nobody else may write into it. The first call of vscanner_reset or of a
 * function that places or lifts a finger stops the watch: from then on the process's own
 * controls alone place fingers, until vscanner_attach_state_dir.
 *
 * Result codes of the LIVESCAN_* entries: LIVESCAN_OK (1) success; on failure the virtual
 * scanner's own VSCANNER_ERR_* below.
 *
 * All functions are safe to call from any thread.
 */
#ifndef VIRTUAL_SCANNER_H
#define VIRTUAL_SCANNER_H

#include <livescan.h>

#if defined(_WIN32)
#define VSCANNER_API __declspec(dllexport)
#else
#define VSCANNER_API __attribute__((visibility("default")))
#endif

enum {
    VSCANNER_WIDTH = LIVESCAN_WIDTH,
    VSCANNER_HEIGHT = LIVESCAN_HEIGHT,
    VSCANNER_IMAGE_SIZE = LIVESCAN_IMAGE_SIZE,
    /* Grey level of the empty platen. */
    VSCANNER_PLATEN_GREY = 235,
    /* A live or pressed finger has settled from this capture on (counting from 1). */
    VSCANNER_SETTLE_CAPTURES = 5
};

/* Classes of synthetic fingers. */
enum {
    VSCANNER_CLASS_ARCH = 0,
    VSCANNER_CLASS_TENTED_ARCH = 1,
    VSCANNER_CLASS_LEFT_LOOP = 2,
    VSCANNER_CLASS_RIGHT_LOOP = 3,
    VSCANNER_CLASS_WHORL = 4
};

enum {
    VSCANNER_OK = LIVESCAN_OK,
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
 * call count; but the state directory is no longer watched. */
VSCANNER_API void vscanner_reset(void);

/* Follows the state directory `dir` (null: the one from the environment, as at load),
 * taking its finger as new. The directory need not exist yet. */
VSCANNER_API void vscanner_attach_state_dir(const char *dir);

/* Attaches (non-zero) or detaches (0) the scanner. Detaching also closes it. */
VSCANNER_API void vscanner_set_attached(int attached);

/* Makes every later LIVESCAN_Init return `result` without opening anything (a result of
 * 1 opens the scanner as a success does), until vscanner_clear_forced_init() or
 * vscanner_reset(). */
VSCANNER_API void vscanner_force_init_result(int result);
VSCANNER_API void vscanner_clear_forced_init(void);

/* Places a still finger: every capture is `image` (92160 bytes, copied) with fresh noise.
 * Returns 0, or -1 when `image` is null. */
VSCANNER_API int vscanner_place_finger(const unsigned char *image);

/* Places the synthetic finger vscanner_render_finger(seed, contrast) draws. */
VSCANNER_API int vscanner_place_synthetic_finger(unsigned int seed, int contrast);

/* Places a live finger: the synthetic finger of `seed` and `fingerClass` (VSCANNER_CLASS_*),
 * laid down as placement number `placement` decides (each placement lies a little
 * differently). It settles over the first captures, as described above. Returns 0, or -1
 * for a class out of range. */
VSCANNER_API int vscanner_place_live_finger(unsigned long long seed, int fingerClass,
                                            unsigned long long placement);

/* Places `image` (92160 bytes, copied) like a finger: its centre first, the touching area
 * growing until the whole image shows from capture VSCANNER_SETTLE_CAPTURES on, moved by a
 * pixel between captures. Returns 0, or -1
 * when `image` is null. */
VSCANNER_API int vscanner_place_pressed_image(const unsigned char *image,
                                              unsigned long long placement);

/* Lifts the finger: later captures show the empty platen. */
VSCANNER_API void vscanner_lift_finger(void);

/* Draws a clean, centred impression of the synthetic finger `seed` (class seed % 5) into
 * `image` (92160 bytes, caller-owned): ridges about nine pixels apart on the empty platen.
 * The same seed always gives the same image; `contrast` (0 to 110) is the firmness of the
 * touch, 100 and more a firm one. Returns 0, or -1 for a null buffer or a contrast out of
 * range. */
VSCANNER_API int vscanner_render_finger(unsigned int seed, int contrast, unsigned char *image);

/* Number of calls of `entry` (for example "LIVESCAN_Init") since load or the last reset. */
VSCANNER_API int vscanner_call_count(const char *entry);

#ifdef __cplusplus
}
#endif

#endif /* VIRTUAL_SCANNER_H */
