// The twenty LIVESCAN_* entries of the capture library, as the virtual scanner answers them.
// A fault variant is built with VDEV_OMIT_<entry> defined and lacks that entry.
#include "VirtualScanner.h"

#include "BmpWriter.h"
#include "ScannerState.h"

#include <livescan.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

using vscanner::ScannerState;
using vscanner::scannerState;

namespace {

// Locks the state and counts one call of `entry`.
struct EntryCall : vdev::EntryCall<ScannerState> {
    // The lock lasts as long as the object, so each entry holds it in a named local until it
    // returns; an unnamed temporary would release it at once. The call is counted before any
    // check, so refused calls count too.
    explicit EntryCall(const char *entry) : vdev::EntryCall<ScannerState>(scannerState(), entry) {}
};

// The order of the tests decides which error the caller sees when several apply: channel 1 on a
// detached scanner gives VSCANNER_ERR_ARGUMENT, and a scanner detached while open gives
// VSCANNER_ERR_NO_DEVICE.
int checkOpen(const ScannerState &s, int channel) {
    if (channel != 0)
        return VSCANNER_ERR_ARGUMENT;
    if (!s.attached)
        return VSCANNER_ERR_NO_DEVICE;
    if (!s.open)
        return VSCANNER_ERR_NOT_OPEN;
    return VSCANNER_OK;
}

} // namespace

extern "C" {

#ifndef VDEV_OMIT_LIVESCAN_Init
VSCANNER_API int LIVESCAN_Init(void) {
    EntryCall call("LIVESCAN_Init");
    ScannerState &s = call.state();
    if (s.initForced) {
        s.open = s.forcedInitResult == VSCANNER_OK;
        if (s.open)
            s.watch.opened();
        return s.forcedInitResult;
    }
    if (!s.attached)
        return VSCANNER_ERR_NO_DEVICE;
    s.open = true;
    s.watch.opened();
    return VSCANNER_OK;
}
#endif

#ifndef VDEV_OMIT_LIVESCAN_Close
VSCANNER_API int LIVESCAN_Close(void) {
    EntryCall call("LIVESCAN_Close");
    ScannerState &s = call.state();
    s.open = false;
    s.capturing = false;
    s.watch.closed();
    return VSCANNER_OK;
}
#endif

#ifndef VDEV_OMIT_LIVESCAN_GetChannelCount
VSCANNER_API int LIVESCAN_GetChannelCount(void) {
    EntryCall call("LIVESCAN_GetChannelCount");
    return 1;
}
#endif

#ifndef VDEV_OMIT_LIVESCAN_SetBright
VSCANNER_API int LIVESCAN_SetBright(int channel, int bright) {
    EntryCall call("LIVESCAN_SetBright");
    int rc = checkOpen(call.state(), channel);
    if (rc != VSCANNER_OK)
        return rc;
    if (bright < 0 || bright > 255)
        return VSCANNER_ERR_ARGUMENT;
    call.state().bright = bright;
    return VSCANNER_OK;
}
#endif

#ifndef VDEV_OMIT_LIVESCAN_SetContrast
VSCANNER_API int LIVESCAN_SetContrast(int channel, int contrast) {
    EntryCall call("LIVESCAN_SetContrast");
    int rc = checkOpen(call.state(), channel);
    if (rc != VSCANNER_OK)
        return rc;
    if (contrast < 0 || contrast > 255)
        return VSCANNER_ERR_ARGUMENT;
    call.state().contrast = contrast;
    return VSCANNER_OK;
}
#endif

#ifndef VDEV_OMIT_LIVESCAN_GetBright
VSCANNER_API int LIVESCAN_GetBright(int channel, int *bright) {
    EntryCall call("LIVESCAN_GetBright");
    int rc = checkOpen(call.state(), channel);
    if (rc != VSCANNER_OK)
        return rc;
    if (bright == nullptr)
        return VSCANNER_ERR_ARGUMENT;
    *bright = call.state().bright;
    return VSCANNER_OK;
}
#endif

#ifndef VDEV_OMIT_LIVESCAN_GetContrast
VSCANNER_API int LIVESCAN_GetContrast(int channel, int *contrast) {
    EntryCall call("LIVESCAN_GetContrast");
    int rc = checkOpen(call.state(), channel);
    if (rc != VSCANNER_OK)
        return rc;
    if (contrast == nullptr)
        return VSCANNER_ERR_ARGUMENT;
    *contrast = call.state().contrast;
    return VSCANNER_OK;
}
#endif

#ifndef VDEV_OMIT_LIVESCAN_GetMaxImageSize
VSCANNER_API int LIVESCAN_GetMaxImageSize(int channel, int *width, int *height) {
    EntryCall call("LIVESCAN_GetMaxImageSize");
    if (channel != 0 || width == nullptr || height == nullptr)
        return VSCANNER_ERR_ARGUMENT;
    *width = VSCANNER_WIDTH;
    *height = VSCANNER_HEIGHT;
    return VSCANNER_OK;
}
#endif

#ifndef VDEV_OMIT_LIVESCAN_GetCaptWindow
VSCANNER_API int LIVESCAN_GetCaptWindow(int channel, int *originX, int *originY, int *width,
                                        int *height) {
    EntryCall call("LIVESCAN_GetCaptWindow");
    if (channel != 0 || !originX || !originY || !width || !height)
        return VSCANNER_ERR_ARGUMENT;
    *originX = 0;
    *originY = 0;
    *width = VSCANNER_WIDTH;
    *height = VSCANNER_HEIGHT;
    return VSCANNER_OK;
}
#endif

// The window is fixed: only the full image is accepted.
#ifndef VDEV_OMIT_LIVESCAN_SetCaptWindow
VSCANNER_API int LIVESCAN_SetCaptWindow(int channel, int originX, int originY, int width,
                                        int height) {
    EntryCall call("LIVESCAN_SetCaptWindow");
    if (channel != 0 || originX != 0 || originY != 0 || width != VSCANNER_WIDTH ||
        height != VSCANNER_HEIGHT)
        return VSCANNER_ERR_ARGUMENT;
    return VSCANNER_OK;
}
#endif

#ifndef VDEV_OMIT_LIVESCAN_Setup
VSCANNER_API int LIVESCAN_Setup(void) {
    EntryCall call("LIVESCAN_Setup");
    return VSCANNER_ERR_UNSUPPORTED;
}
#endif

#ifndef VDEV_OMIT_LIVESCAN_BeginCapture
VSCANNER_API int LIVESCAN_BeginCapture(int channel) {
    EntryCall call("LIVESCAN_BeginCapture");
    int rc = checkOpen(call.state(), channel);
    if (rc != VSCANNER_OK)
        return rc;
    call.state().capturing = true;
    return VSCANNER_OK;
}
#endif

// Writes one 92160-byte image into `rawData` (caller-owned, at least 92160 bytes).
#ifndef VDEV_OMIT_LIVESCAN_GetFPRawData
VSCANNER_API int LIVESCAN_GetFPRawData(int channel, unsigned char *rawData) {
    EntryCall call("LIVESCAN_GetFPRawData");
    ScannerState &s = call.state();
    int rc = checkOpen(s, channel);
    if (rc != VSCANNER_OK)
        return rc;
    if (rawData == nullptr)
        return VSCANNER_ERR_ARGUMENT;
    if (!s.capturing)
        return VSCANNER_ERR_NOT_CAPTURING;
    s.captureLocked(rawData);
    return VSCANNER_OK;
}
#endif

static_assert(bmp::greyFileSize(VSCANNER_WIDTH, VSCANNER_HEIGHT) == LIVESCAN_BMP_SIZE,
              "bitmap size");

// Writes one capture as an 8-bit grey BMP into `bmpData` (caller-owned, at least 93238
// bytes: 54 header bytes, a 1024-byte palette and the rows bottom to top).
#ifndef VDEV_OMIT_LIVESCAN_GetFPBmpData
VSCANNER_API int LIVESCAN_GetFPBmpData(int channel, unsigned char *bmpData) {
    EntryCall call("LIVESCAN_GetFPBmpData");
    ScannerState &s = call.state();
    int rc = checkOpen(s, channel);
    if (rc != VSCANNER_OK)
        return rc;
    if (bmpData == nullptr)
        return VSCANNER_ERR_ARGUMENT;
    if (!s.capturing)
        return VSCANNER_ERR_NOT_CAPTURING;
    static unsigned char image[VSCANNER_IMAGE_SIZE]; // under the state's lock
    s.captureLocked(image);
    bmp::writeGreyHead(bmpData, VSCANNER_WIDTH, VSCANNER_HEIGHT);
    constexpr std::size_t offset = bmp::kHeaderSize + bmp::kGreyPaletteSize;
    for (int row = 0; row < VSCANNER_HEIGHT; ++row)
        std::memcpy(bmpData + offset + row * VSCANNER_WIDTH,
                    image + (VSCANNER_HEIGHT - 1 - row) * VSCANNER_WIDTH, VSCANNER_WIDTH);
    return VSCANNER_OK;
}
#endif

#ifndef VDEV_OMIT_LIVESCAN_EndCapture
VSCANNER_API int LIVESCAN_EndCapture(int channel) {
    EntryCall call("LIVESCAN_EndCapture");
    int rc = checkOpen(call.state(), channel);
    if (rc != VSCANNER_OK)
        return rc;
    call.state().capturing = false;
    return VSCANNER_OK;
}
#endif

#ifndef VDEV_OMIT_LIVESCAN_IsSupportSetup
VSCANNER_API int LIVESCAN_IsSupportSetup(void) {
    EntryCall call("LIVESCAN_IsSupportSetup");
    return 0;
}
#endif

// Interface version 1.00 as 100.
#ifndef VDEV_OMIT_LIVESCAN_GetVersion
VSCANNER_API int LIVESCAN_GetVersion(void) {
    EntryCall call("LIVESCAN_GetVersion");
    return 100;
}
#endif

// Writes a zero-terminated description into `desc` (caller-owned, at least 1024 bytes).
#ifndef VDEV_OMIT_LIVESCAN_GetDesc
VSCANNER_API int LIVESCAN_GetDesc(char *desc) {
    EntryCall call("LIVESCAN_GetDesc");
    if (desc == nullptr)
        return VSCANNER_ERR_ARGUMENT;
    std::snprintf(desc, LIVESCAN_DESC_SIZE,
                  "ReaderDesk virtual fingerprint scanner, 256 x 360, 8-bit grey");
    return VSCANNER_OK;
}
#endif

// Writes the zero-terminated text of `errorNo` into `errorInfo` (caller-owned, at least 256
// bytes).
#ifndef VDEV_OMIT_LIVESCAN_GetErrorInfo
VSCANNER_API int LIVESCAN_GetErrorInfo(int errorNo, char *errorInfo) {
    EntryCall call("LIVESCAN_GetErrorInfo");
    if (errorInfo == nullptr)
        return VSCANNER_ERR_ARGUMENT;
    const char *text = "unknown error";
    switch (errorNo) {
    case VSCANNER_OK:
        text = "success";
        break;
    case VSCANNER_ERR_ARGUMENT:
        text = "bad argument";
        break;
    case VSCANNER_ERR_NO_DEVICE:
        text = "scanner not attached";
        break;
    case VSCANNER_ERR_NOT_OPEN:
        text = "scanner not initialised";
        break;
    case VSCANNER_ERR_NOT_CAPTURING:
        text = "no capture begun";
        break;
    case VSCANNER_ERR_UNSUPPORTED:
        text = "not supported";
        break;
    default:
        break;
    }
    std::snprintf(errorInfo, LIVESCAN_ERROR_INFO_SIZE, "%s", text);
    return VSCANNER_OK;
}
#endif

// Fills `imageData` (caller-owned, `imageLength` bytes) with the empty-platen grey.
#ifndef VDEV_OMIT_LIVESCAN_SetBufferEmpty
VSCANNER_API int LIVESCAN_SetBufferEmpty(unsigned char *imageData, int imageLength) {
    EntryCall call("LIVESCAN_SetBufferEmpty");
    if (imageData == nullptr || imageLength < 0)
        return VSCANNER_ERR_ARGUMENT;
    std::memset(imageData, VSCANNER_PLATEN_GREY, static_cast<std::size_t>(imageLength));
    return VSCANNER_OK;
}
#endif

} // extern "C"
