/*
 * libID_FprCap.so of ReaderDesk on libfprint: the twenty LIVESCAN_* entries of the capture
 * library (declared in interfaces/livescan.h) for every fingerprint scanner that libfprint
 * drives as an image device.
 *
 * libfprint (libfprint-2.so.2) is loaded when LIVESCAN_Init runs; a system without it still
 * loads this library, and LIVESCAN_Init then fails with FPRCAP_ERR_NO_LIBRARY.
 *
 * Device. LIVESCAN_Init opens the first libfprint device that can capture images or, when
 * READERDESK_FPRINT_DEVICE is set, the device whose driver id (for example "uru4000") or
 * device id equals it. A device that only matches on its own chip cannot hand out images:
 * naming one gives FPRCAP_ERR_UNSUPPORTED, and its name is in LIVESCAN_GetErrorInfo's text.
 * LIVESCAN_Init on an open scanner returns 1 and opens nothing new.
 *
 * Images. From LIVESCAN_Init to LIVESCAN_Close a thread of the library keeps a capture
 * running. libfprint completes a capture when the finger leaves the sensor; each image is
 * then scaled to 500 dpi from the resolution libfprint reports (none reported: taken as
 * 500 dpi), cut to 256 x 360 around the finger (never stretched; where the image does not
 * reach, the grey of its border) and stays the scanner's image for FPRCAP_HOLD_MS, or until
 * the next image replaces it. Otherwise LIVESCAN_GetFPRawData writes the empty frame
 * (FPRCAP_EMPTY_GREY throughout). Ridges are dark on light.
 *
 * Results: LIVESCAN_OK (1) success; on failure the adapter's own FPRCAP_ERR_* below.
 * LIVESCAN_GetErrorInfo(code, text) describes a code; for the code of the latest failure the text
 * goes on with what libfprint said. A scanner unplugged after LIVESCAN_Init gives the empty frame
 * and FPRCAP_ERR_GONE from LIVESCAN_GetFPRawData until LIVESCAN_Close.
 *
 * Buffers are the caller's; the library keeps no pointer after a call and writes at most the
 * sizes of livescan.h (FPRCAP_*_SIZE below are the same):
 *   LIVESCAN_GetFPRawData: 92160 bytes (256 pixels by 360 rows, rows top to bottom);
 *   LIVESCAN_GetFPBmpData: 93238 bytes (8-bit grey BMP: header, palette, rows bottom up);
 *   LIVESCAN_GetDesc: 1024 bytes, LIVESCAN_GetErrorInfo: 256 bytes, zero-terminated.
 *
 * Threads: the entries may be called from any thread. LIVESCAN_Init lists libfprint's
 * devices on the calling thread, which iterates GLib's default main context meanwhile (as
 * libfprint does); call it from the thread that runs the process's main loop, if any (the
 * station calls it on its GUI thread). LIVESCAN_Close cancels the running
 * capture, closes the device and joins the library's thread before it returns.
 */
#ifndef LIVESCAN_FPRINT_H
#define LIVESCAN_FPRINT_H

#include <livescan.h>

/* The adapter's entries are exported as every ID_FprCap exports them. */
#define FPRCAP_API LIVESCAN_API

enum {
    FPRCAP_WIDTH = LIVESCAN_WIDTH,
    FPRCAP_HEIGHT = LIVESCAN_HEIGHT,
    FPRCAP_IMAGE_SIZE = LIVESCAN_IMAGE_SIZE,
    FPRCAP_BMP_SIZE = LIVESCAN_BMP_SIZE,
    FPRCAP_DESC_SIZE = LIVESCAN_DESC_SIZE,
    FPRCAP_ERROR_INFO_SIZE = LIVESCAN_ERROR_INFO_SIZE,
    /* Grey of the empty frame. */
    FPRCAP_EMPTY_GREY = 235,
    /* How long an image stays the scanner's image after libfprint handed it over. */
    FPRCAP_HOLD_MS = 1000
};

enum {
    FPRCAP_OK = LIVESCAN_OK,
    FPRCAP_ERR_ARGUMENT = -1,      /* bad channel, null buffer, value out of range */
    FPRCAP_ERR_NO_DEVICE = -2,     /* no libfprint device that can capture images (or none
                                      with the name in READERDESK_FPRINT_DEVICE) */
    FPRCAP_ERR_NOT_OPEN = -3,      /* LIVESCAN_Init has not succeeded */
    FPRCAP_ERR_NOT_CAPTURING = -4, /* no LIVESCAN_BeginCapture before this call */
    FPRCAP_ERR_UNSUPPORTED = -5,   /* a function this library has not, or a device that
                                      cannot capture images (match on chip) */
    FPRCAP_ERR_NO_LIBRARY = -6,    /* libfprint-2.so.2 is not installed or lacks an entry */
    FPRCAP_ERR_OPEN_FAILED = -7,   /* libfprint could not open the device (often: no access
                                      to its USB node) */
    FPRCAP_ERR_GONE = -8           /* the scanner went away (unplugged) or stopped answering */
};

#endif
