// The twenty LIVESCAN_* entries of the capture library on libfprint.
#include "LivescanFprint.h"

#include "BmpWriter.h"
#include "FprintScanner.h"

#include <livescan.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

using fprcap::FprintScanner;

namespace {

// The library's one scanner; calls are serialised on the lock.
struct Station {
    // Held for the whole of each entry that touches the fields below, so LIVESCAN_Close on one
    // thread cannot destroy the scanner while another is still copying a frame out of it.
    std::mutex mutex;
    std::unique_ptr<FprintScanner> scanner;
    // Only gates LIVESCAN_GetFPRawData. The device itself captures from LIVESCAN_Init to
    // LIVESCAN_Close, whatever this flag says.
    bool capturing = false;
    int lastCode = FPRCAP_OK; // the latest failure and what was said about it
    std::string lastText;
};

// Built on the first call, which C++ makes safe when several threads arrive at once.
Station &station() {
    static Station s;
    return s;
}

// Keeps the text for LIVESCAN_GetErrorInfo and hands the code back, so a caller can record and
// return in one statement. A later success does not clear it. The caller must hold the lock.
int failure(Station &s, int code, const std::string &text) {
    s.lastCode = code;
    s.lastText = text;
    return code;
}

// The channel is judged before the scanner, so channel 1 gives FPRCAP_ERR_ARGUMENT even when
// nothing is open. The caller must hold the lock, and goes on using the scanner under that same
// lock.
int checkOpen(const Station &s, int channel) {
    if (channel != 0)
        return FPRCAP_ERR_ARGUMENT;
    if (!s.scanner)
        return FPRCAP_ERR_NOT_OPEN;
    return FPRCAP_OK;
}

const char *codeText(int code) {
    switch (code) {
    case FPRCAP_OK:
        return "success";
    case FPRCAP_ERR_ARGUMENT:
        return "bad argument";
    case FPRCAP_ERR_NO_DEVICE:
        return "no fingerprint scanner";
    case FPRCAP_ERR_NOT_OPEN:
        return "scanner not initialised";
    case FPRCAP_ERR_NOT_CAPTURING:
        return "no capture begun";
    case FPRCAP_ERR_UNSUPPORTED:
        return "not supported";
    case FPRCAP_ERR_NO_LIBRARY:
        return "libfprint not available";
    case FPRCAP_ERR_OPEN_FAILED:
        return "scanner could not be opened";
    case FPRCAP_ERR_GONE:
        return "scanner gone";
    default:
        return "unknown error";
    }
}

} // namespace

extern "C" {

FPRCAP_API int LIVESCAN_Init(void) {
    Station &s = station();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A repeated init succeeds without reopening the device and leaves a begun capture as it was.
    if (s.scanner)
        return FPRCAP_OK;
    const char *named = std::getenv("READERDESK_FPRINT_DEVICE");
    // Stays local until open has succeeded, so a failed init leaves the station without a scanner
    // and can simply be tried again.
    auto scanner = std::make_unique<FprintScanner>(std::chrono::milliseconds(FPRCAP_HOLD_MS));
    std::string error;
    const int code = scanner->open(named ? named : "", error);
    if (code != FPRCAP_OK) {
        // The station logs nothing of a failed init: say why where an administrator sees it.
        std::fprintf(stderr, "ID_FprCap: %s\n", error.c_str());
        return failure(s, code, error);
    }
    s.scanner = std::move(scanner);
    s.capturing = false;
    return FPRCAP_OK;
}

FPRCAP_API int LIVESCAN_Close(void) {
    Station &s = station();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Destroys the scanner while the lock is held. With none open this does nothing, so closing
    // twice succeeds too.
    s.scanner.reset();
    s.capturing = false;
    return FPRCAP_OK;
}

FPRCAP_API int LIVESCAN_GetChannelCount(void) {
    return 1;
}

FPRCAP_API int LIVESCAN_SetBright(int, int) {
    return FPRCAP_ERR_UNSUPPORTED;
}

FPRCAP_API int LIVESCAN_SetContrast(int, int) {
    return FPRCAP_ERR_UNSUPPORTED;
}

FPRCAP_API int LIVESCAN_GetBright(int, int *) {
    return FPRCAP_ERR_UNSUPPORTED;
}

FPRCAP_API int LIVESCAN_GetContrast(int, int *) {
    return FPRCAP_ERR_UNSUPPORTED;
}

FPRCAP_API int LIVESCAN_GetMaxImageSize(int channel, int *width, int *height) {
    if (channel != 0 || !width || !height)
        return FPRCAP_ERR_ARGUMENT;
    *width = FPRCAP_WIDTH;
    *height = FPRCAP_HEIGHT;
    return FPRCAP_OK;
}

FPRCAP_API int LIVESCAN_GetCaptWindow(int channel, int *originX, int *originY, int *width,
                                      int *height) {
    if (channel != 0 || !originX || !originY || !width || !height)
        return FPRCAP_ERR_ARGUMENT;
    *originX = 0;
    *originY = 0;
    *width = FPRCAP_WIDTH;
    *height = FPRCAP_HEIGHT;
    return FPRCAP_OK;
}

// Only the whole frame: the window is cut around the finger, not set by hand.
FPRCAP_API int LIVESCAN_SetCaptWindow(int channel, int originX, int originY, int width,
                                      int height) {
    if (channel != 0)
        return FPRCAP_ERR_ARGUMENT;
    // Setting exactly the window that LIVESCAN_GetCaptWindow reports is accepted and changes
    // nothing.
    if (originX != 0 || originY != 0 || width != FPRCAP_WIDTH || height != FPRCAP_HEIGHT)
        return FPRCAP_ERR_UNSUPPORTED;
    return FPRCAP_OK;
}

FPRCAP_API int LIVESCAN_Setup(void) {
    return FPRCAP_ERR_UNSUPPORTED;
}

FPRCAP_API int LIVESCAN_BeginCapture(int channel) {
    Station &s = station();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int rc = checkOpen(s, channel);
    if (rc != FPRCAP_OK)
        return rc;
    // A flag, not a count: two begins are undone by one LIVESCAN_EndCapture.
    s.capturing = true;
    return FPRCAP_OK;
}

FPRCAP_API int LIVESCAN_GetFPRawData(int channel, unsigned char *rawData) {
    Station &s = station();
    std::lock_guard<std::mutex> lock(s.mutex);
    int rc = checkOpen(s, channel);
    if (rc != FPRCAP_OK)
        return rc;
    if (!rawData)
        return FPRCAP_ERR_ARGUMENT;
    if (!s.capturing)
        return FPRCAP_ERR_NOT_CAPTURING;
    std::string error;
    // On FPRCAP_ERR_GONE the buffer has still been filled, with the empty frame, and the text is
    // kept for LIVESCAN_GetErrorInfo.
    rc = s.scanner->frame(rawData, error);
    return rc == FPRCAP_OK ? rc : failure(s, rc, error);
}

// LIVESCAN_GetFPBmpData writes head, palette and pixels into the caller's buffer without being
// told its length, so the published size must match the real one.
static_assert(bmp::greyFileSize(FPRCAP_WIDTH, FPRCAP_HEIGHT) == FPRCAP_BMP_SIZE, "bitmap size");

FPRCAP_API int LIVESCAN_GetFPBmpData(int channel, unsigned char *bmpData) {
    if (!bmpData)
        return FPRCAP_ERR_ARGUMENT;
    // The raw frame goes straight to its final place behind the header and palette, which saves a
    // second buffer. No lock is taken here because LIVESCAN_GetFPRawData takes it, and the mutex
    // is not recursive.
    unsigned char *pixels = bmpData + bmp::kHeaderSize + bmp::kGreyPaletteSize;
    const int rc = LIVESCAN_GetFPRawData(channel, pixels);
    // A vanished scanner still yields a complete bitmap of the empty frame, along with its error
    // code. After the other errors no pixels were written, so there is nothing to turn over.
    if (rc != FPRCAP_OK && rc != FPRCAP_ERR_GONE)
        return rc;
    // Rows bottom up: turn the frame over in place.
    for (int y = 0; y < FPRCAP_HEIGHT / 2; ++y) {
        unsigned char *top = pixels + y * FPRCAP_WIDTH;
        // For y = 0 this is the last row, for y = 1 the one before it. The loop stops at half the
        // height, since going on would swap the rows back.
        unsigned char *bottom = pixels + (FPRCAP_HEIGHT - 1 - y) * FPRCAP_WIDTH;
        for (int x = 0; x < FPRCAP_WIDTH; ++x)
            std::swap(top[x], bottom[x]);
    }
    bmp::writeGreyHead(bmpData, FPRCAP_WIDTH, FPRCAP_HEIGHT);
    return rc;
}

FPRCAP_API int LIVESCAN_EndCapture(int channel) {
    Station &s = station();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int rc = checkOpen(s, channel);
    if (rc != FPRCAP_OK)
        return rc;
    s.capturing = false;
    return FPRCAP_OK;
}

FPRCAP_API int LIVESCAN_IsSupportSetup(void) {
    return 0;
}

FPRCAP_API int LIVESCAN_GetVersion(void) {
    return 100;
}

FPRCAP_API int LIVESCAN_GetDesc(char *desc) {
    if (!desc)
        return FPRCAP_ERR_ARGUMENT;
    Station &s = station();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.scanner) {
        // A copy of the description, whose strings must live until snprintf has read them. Long
        // names are cut to FPRCAP_DESC_SIZE, terminating zero included.
        const fprcap::DeviceInfo device = s.scanner->device();
        std::snprintf(desc, FPRCAP_DESC_SIZE, "ReaderDesk scanner on libfprint: %s (driver %s)",
                      device.name.c_str(), device.driver.c_str());
    } else {
        std::snprintf(desc, FPRCAP_DESC_SIZE, "ReaderDesk scanner on libfprint");
    }
    return FPRCAP_OK;
}

FPRCAP_API int LIVESCAN_GetErrorInfo(int errorNo, char *errorInfo) {
    if (!errorInfo)
        return FPRCAP_ERR_ARGUMENT;
    Station &s = station();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only the latest recorded failure has more to say than its code. If that was FPRCAP_ERR_GONE
    // with the text "unplugged", asking for it gives "scanner gone: unplugged", while any other
    // code gives its fixed text alone.
    const char *code = codeText(errorNo);
    // What the failure said, after the code's text unless it already begins with it.
    if (errorNo != FPRCAP_OK && errorNo == s.lastCode && !s.lastText.empty() &&
        s.lastText.compare(0, std::strlen(code), code) == 0)
        std::snprintf(errorInfo, FPRCAP_ERROR_INFO_SIZE, "%s", s.lastText.c_str());
    else if (errorNo != FPRCAP_OK && errorNo == s.lastCode && !s.lastText.empty())
        std::snprintf(errorInfo, FPRCAP_ERROR_INFO_SIZE, "%s: %s", code, s.lastText.c_str());
    else
        std::snprintf(errorInfo, FPRCAP_ERROR_INFO_SIZE, "%s", code);
    return FPRCAP_OK;
}

FPRCAP_API int LIVESCAN_SetBufferEmpty(unsigned char *imageData, int imageLength) {
    if (!imageData || imageLength < 0)
        return FPRCAP_ERR_ARGUMENT;
    // The same grey that marks a frame without a finger. A length of 0 is accepted and writes
    // nothing.
    std::memset(imageData, FPRCAP_EMPTY_GREY, static_cast<std::size_t>(imageLength));
    return FPRCAP_OK;
}

} // extern "C"
