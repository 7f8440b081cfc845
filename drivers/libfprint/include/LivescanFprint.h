/*
 * libID_FprCap.so of ReaderDesk on libfprint: the twenty LIVESCAN_* entries of the capture
 * library for every fingerprint scanner that libfprint drives as an image device.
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
 * Results: 1 success; FPRCAP_ERR_* below on failure. LIVESCAN_GetErrorInfo(code, text)
 * describes a code; for the code of the latest failure the text goes on with what libfprint
 * said. A scanner unplugged after LIVESCAN_Init gives the empty frame and FPRCAP_ERR_GONE
 * from LIVESCAN_GetFPRawData until LIVESCAN_Close.
 *
 * Buffers are the caller's; the library keeps no pointer after a call and writes at most:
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

#define FPRCAP_API __attribute__((visibility("default")))

enum {
    FPRCAP_WIDTH = 256,
    FPRCAP_HEIGHT = 360,
    FPRCAP_IMAGE_SIZE = 92160,
    FPRCAP_BMP_SIZE = 93238,
    FPRCAP_DESC_SIZE = 1024,
    FPRCAP_ERROR_INFO_SIZE = 256,
    /* Grey of the empty frame. */
    FPRCAP_EMPTY_GREY = 235,
    /* How long an image stays the scanner's image after libfprint handed it over. */
    FPRCAP_HOLD_MS = 1000
};

enum {
    FPRCAP_OK = 1,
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

#ifdef __cplusplus
extern "C" {
#endif

FPRCAP_API int LIVESCAN_Init(void);
FPRCAP_API int LIVESCAN_Close(void);
FPRCAP_API int LIVESCAN_GetChannelCount(void);
FPRCAP_API int LIVESCAN_SetBright(int channel, int bright);
FPRCAP_API int LIVESCAN_SetContrast(int channel, int contrast);
FPRCAP_API int LIVESCAN_GetBright(int channel, int *bright);
FPRCAP_API int LIVESCAN_GetContrast(int channel, int *contrast);
FPRCAP_API int LIVESCAN_GetMaxImageSize(int channel, int *width, int *height);
FPRCAP_API int LIVESCAN_GetCaptWindow(int channel, int *originX, int *originY, int *width,
                                      int *height);
FPRCAP_API int LIVESCAN_SetCaptWindow(int channel, int originX, int originY, int width, int height);
FPRCAP_API int LIVESCAN_Setup(void);
FPRCAP_API int LIVESCAN_BeginCapture(int channel);
FPRCAP_API int LIVESCAN_GetFPRawData(int channel, unsigned char *rawData);
FPRCAP_API int LIVESCAN_GetFPBmpData(int channel, unsigned char *bmpData);
FPRCAP_API int LIVESCAN_EndCapture(int channel);
FPRCAP_API int LIVESCAN_IsSupportSetup(void);
FPRCAP_API int LIVESCAN_GetVersion(void);
FPRCAP_API int LIVESCAN_GetDesc(char *desc);
FPRCAP_API int LIVESCAN_GetErrorInfo(int errorNo, char *errorInfo);
FPRCAP_API int LIVESCAN_SetBufferEmpty(unsigned char *imageData, int imageLength);

#ifdef __cplusplus
}
#endif

#endif
