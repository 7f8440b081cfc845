/*
 * ID_FprCap: the capture library of the live fingerprint scanner (LIVESCAN_* entries) that
 * ReaderDesk binds by name when its main window is built.
 *
 * The one declaration of its contract: the station's binding takes each entry's type from
 * here, and every library that stands in its place (the virtual scanner of the device kit,
 * our adapter on libfprint) defines its entries against these declarations, so a type that
 * differs anywhere does not build.
 *
 * Calls. Plain C functions with the platform's C calling convention; int is 32 bits. The
 * station uses channel 0 only. It calls LIVESCAN_Init on its GUI thread, the capture entries
 * on its fingerprint thread, and LIVESCAN_Close on the GUI thread once no capture runs.
 *
 * Images: one grey byte a pixel, LIVESCAN_WIDTH pixels a row, LIVESCAN_HEIGHT rows from top
 * to bottom, no header: LIVESCAN_IMAGE_SIZE bytes. Every buffer is the caller's and at least
 * the size given at its entry; a library keeps no pointer after a call.
 *
 * Results: LIVESCAN_OK on success. The station relies on it from LIVESCAN_Init only (anything
 * else: fingerprint checking is unavailable) and reads no other entry's result. The failure
 * codes are each library's own: the virtual scanner's (VSCANNER_ERR_*) are in
 * devices/scanner/include/VirtualScanner.h, our libfprint adapter's (FPRCAP_ERR_*) in
 * drivers/libfprint/include/LivescanFprint.h.
 */
#ifndef READERDESK_LIVESCAN_H
#define READERDESK_LIVESCAN_H

/* The entries leave the library that defines them; declaring them exports nothing. */
#if defined(_WIN32)
#if defined(LIVESCAN_API_BUILD)
#define LIVESCAN_API __declspec(dllexport)
#else
#define LIVESCAN_API __declspec(dllimport)
#endif
#else
#define LIVESCAN_API __attribute__((visibility("default")))
#endif

enum { LIVESCAN_OK = 1 };

/* Image geometry and the sizes of the caller's buffers, in bytes. */
enum {
    LIVESCAN_WIDTH = 256,
    LIVESCAN_HEIGHT = 360,
    LIVESCAN_IMAGE_SIZE = 92160,   /* LIVESCAN_GetFPRawData */
    LIVESCAN_BMP_SIZE = 93238,     /* LIVESCAN_GetFPBmpData: 54 + 1024 + 92160 */
    LIVESCAN_DESC_SIZE = 1024,     /* LIVESCAN_GetDesc */
    LIVESCAN_ERROR_INFO_SIZE = 256 /* LIVESCAN_GetErrorInfo */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the scanner. LIVESCAN_OK when it is ready to capture (also when it was open). */
LIVESCAN_API int LIVESCAN_Init(void);
/* Closes what LIVESCAN_Init opened. The station does not read the result. */
LIVESCAN_API int LIVESCAN_Close(void);

/* Never called by the station: */
/* The number of channels (1 for ours). */
LIVESCAN_API int LIVESCAN_GetChannelCount(void);
/* Brightness and contrast of a channel, 0 to 255; the getters write the caller's int. */
LIVESCAN_API int LIVESCAN_SetBright(int channel, int bright);
LIVESCAN_API int LIVESCAN_SetContrast(int channel, int contrast);
LIVESCAN_API int LIVESCAN_GetBright(int channel, int *bright);
LIVESCAN_API int LIVESCAN_GetContrast(int channel, int *contrast);
/* The largest image, into the caller's two ints (LIVESCAN_WIDTH x LIVESCAN_HEIGHT). */
LIVESCAN_API int LIVESCAN_GetMaxImageSize(int channel, int *width, int *height);
/* The capture window within the largest image, into or from the caller's ints. */
LIVESCAN_API int LIVESCAN_GetCaptWindow(int channel, int *originX, int *originY, int *width,
                                        int *height);
LIVESCAN_API int LIVESCAN_SetCaptWindow(int channel, int originX, int originY, int width,
                                        int height);
/* The maker's own settings dialog, where LIVESCAN_IsSupportSetup says there is one (1; 0
 * when not). */
LIVESCAN_API int LIVESCAN_Setup(void);

/* One capture, as the station makes it: LIVESCAN_BeginCapture(0), LIVESCAN_GetFPRawData(0,
 * buffer), then the quality score of the image (fpr.h), LIVESCAN_EndCapture(0). Results not
 * read. */
LIVESCAN_API int LIVESCAN_BeginCapture(int channel);
/* Writes one image of what lies on the platen now (the empty platen when nothing does) into
 * rawData, LIVESCAN_IMAGE_SIZE bytes. */
LIVESCAN_API int LIVESCAN_GetFPRawData(int channel, unsigned char *rawData);
/* Never called by the station: the image as an 8-bit grey BMP into bmpData,
 * LIVESCAN_BMP_SIZE bytes (54-byte header, 1024-byte grey palette, rows bottom up). */
LIVESCAN_API int LIVESCAN_GetFPBmpData(int channel, unsigned char *bmpData);
LIVESCAN_API int LIVESCAN_EndCapture(int channel);

/* Never called by the station: */
LIVESCAN_API int LIVESCAN_IsSupportSetup(void);
/* The interface version times 100 (100 for ours). */
LIVESCAN_API int LIVESCAN_GetVersion(void);
/* A zero-terminated description of the scanner into desc, LIVESCAN_DESC_SIZE bytes. */
LIVESCAN_API int LIVESCAN_GetDesc(char *desc);
/* The zero-terminated text of the code errorNo into errorInfo, LIVESCAN_ERROR_INFO_SIZE
 * bytes. */
LIVESCAN_API int LIVESCAN_GetErrorInfo(int errorNo, char *errorInfo);

/* Called with the capture buffer (imageLength = LIVESCAN_IMAGE_SIZE) just after the station
 * copied it as the best image of a pass; ours fill it with the empty platen's grey. The
 * station makes no use of what it does to the buffer, nor of the result. */
LIVESCAN_API int LIVESCAN_SetBufferEmpty(unsigned char *imageData, int imageLength);

#ifdef __cplusplus
}
#endif

#endif /* READERDESK_LIVESCAN_H */
