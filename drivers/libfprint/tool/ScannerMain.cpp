// readerdesk-scanner: what an administrator needs to see of fingerprint scanners on our
// libfprint adapter: the devices libfprint finds and whether they can serve, and one image as
// the station would get it, graded by the algorithm library when one is on the library path.
#include "FprintScanner.h"

#include "LivescanFprint.h"

#include <fpr.h>
#include <livescan.h>

#include <QImage>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *kUsage =
    "usage: readerdesk-scanner list                every fingerprint device libfprint finds:\n"
    "                                              driver, id, whether it captures images\n"
    "       readerdesk-scanner capture FILE.png [--timeout SECONDS]\n"
    "                                              waits for a finger (30 s by default) and\n"
    "                                              saves the image as the station gets it\n"
    "READERDESK_FPRINT_DEVICE names the device to use (a driver id or device id), as for\n"
    "the station; without it the first device that captures images.\n";

// Shown only when a scanner was found but could not be opened.
constexpr const char *kAccessHint =
    "If the scanner's USB node is not open to this user, give the user at the desktop access\n"
    "with a udev rule naming its IDs (see readerdesk-scanner(1)), then plug it in again; stop\n"
    "fprintd while the station runs: a scanner serves one program at a time.\n";

// Exit status 0 when at least one device was listed, even one that cannot serve, 1 when there is
// none and 2 when libfprint could not be asked.
int list() {
    std::vector<fprcap::DeviceInfo> devices;
    std::string error;
    if (!fprcap::listDevices(devices, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (devices.empty()) {
        std::printf("no fingerprint device found (is the scanner plugged in? `lsusb` lists it)\n");
        return 1;
    }
    std::printf("%-16s %-14s %-8s %s\n", "DRIVER", "ID", "IMAGES", "DEVICE");
    for (const fprcap::DeviceInfo &d : devices)
        std::printf("%-16s %-14s %-8s %s%s\n", d.driver.c_str(), d.deviceId.c_str(),
                    d.capturesImages ? "yes" : "no", d.name.c_str(),
                    d.capturesImages ? "" : " (matches on its own chip: cannot serve)");
    return 0;
}

// The quality grade of the algorithm library the station would load, -1 without one.
int quality(const std::vector<unsigned char> &frame) {
    // Loaded at run time so that the tool works without the algorithm library. RTLD_NOW makes a
    // library with unresolved symbols fail here instead of in the middle of a call.
    void *library = dlopen("libID_Fpr.so", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return -1;
    // Taking the pointer types from the declarations in fpr.h keeps these calls in step with the
    // header.
    auto begin = reinterpret_cast<decltype(&FP_Begin)>(dlsym(library, "FP_Begin"));
    auto grade =
        reinterpret_cast<decltype(&FP_GetQualityScore)>(dlsym(library, "FP_GetQualityScore"));
    auto end = reinterpret_cast<decltype(&FP_End)>(dlsym(library, "FP_End"));
    int result = -1;
    unsigned char q = 0;
    // A library that lacks either function, or does not begin, counts as no library: the result
    // stays -1.
    if (begin && grade && begin() == FP_OK) {
        grade(frame.data(), &q);
        result = q;
        if (end)
            end();
    }
    // The function pointers are dead from here on, so FP_End has to come before it.
    dlclose(library);
    return result;
}

int capture(const char *file, int timeoutSeconds) {
    // Goes through the LIVESCAN entries instead of FprintScanner, so the image takes the station's
    // own path, READERDESK_FPRINT_DEVICE included.
    const int init = LIVESCAN_Init();
    if (init != FPRCAP_OK) {
        char info[FPRCAP_ERROR_INFO_SIZE];
        // Works after a failed init because the text is kept apart from the scanner.
        LIVESCAN_GetErrorInfo(init, info);
        std::fprintf(stderr, "%s\n", info);
        if (init == FPRCAP_ERR_OPEN_FAILED)
            std::fprintf(stderr, "%s", kAccessHint);
        return init == FPRCAP_ERR_NO_DEVICE ? 1 : 2;
    }
    char desc[FPRCAP_DESC_SIZE];
    LIVESCAN_GetDesc(desc);
    std::fprintf(stderr, "%s\nput a finger on the scanner, then lift it\n", desc);
    std::vector<unsigned char> frame(FPRCAP_IMAGE_SIZE);
    // A steady clock, so setting the system time neither shortens nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int rc = FPRCAP_OK;
    bool got = false;
    // Ends on an image, a failure or the deadline. With the default 30 s and 200 ms a round that
    // is at most about 150 reads.
    while (!got && rc == FPRCAP_OK && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the station's cycle
        LIVESCAN_BeginCapture(0);
        rc = LIVESCAN_GetFPRawData(0, frame.data());
        LIVESCAN_EndCapture(0);
        // One pixel that differs from the empty grey is enough. A failed device delivers the empty
        // frame, so a failure does not pass for a finger.
        got = std::any_of(frame.begin(), frame.end(),
                          [](unsigned char v) { return v != FPRCAP_EMPTY_GREY; });
    }
    if (rc != FPRCAP_OK) {
        char info[FPRCAP_ERROR_INFO_SIZE];
        LIVESCAN_GetErrorInfo(rc, info);
        std::fprintf(stderr, "%s\n", info);
    }
    // The frame is the tool's own copy, so the scanner can be given up before saving and grading.
    LIVESCAN_Close();
    if (!got) {
        // A failure has already printed its own text; only a plain timeout still needs a message.
        // Both exit with 1.
        if (rc == FPRCAP_OK)
            std::fprintf(stderr, "no finger within %d s\n", timeoutSeconds);
        return 1;
    }
    // QImage does not copy the pixels, so the frame must outlive it. The row length is passed
    // because QImage otherwise expects rows padded to 32 bits.
    const QImage image(frame.data(), FPRCAP_WIDTH, FPRCAP_HEIGHT, FPRCAP_WIDTH,
                       QImage::Format_Grayscale8);
    if (!image.save(QString::fromLocal8Bit(file), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", file);
        return 2;
    }
    // Graded after saving, so the file is there whatever the algorithm library does.
    const int q = quality(frame);
    if (q >= 0)
        std::printf("%s: %d x %d, 500 dpi, quality %d (the station asks for 54 or more)\n", file,
                    FPRCAP_WIDTH, FPRCAP_HEIGHT, q);
    else
        std::printf("%s: %d x %d, 500 dpi (no algorithm library on the library path to grade "
                    "it)\n",
                    file, FPRCAP_WIDTH, FPRCAP_HEIGHT);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "list") == 0 && argc == 2)
        return list();
    if (argc >= 3 && std::strcmp(argv[1], "capture") == 0) {
        int timeout = 30;
        // atoi gives 0 for text that is no number, so "--timeout abc" ends at the usage text, as
        // do "--timeout 0" and a missing value.
        if (argc == 5 && std::strcmp(argv[3], "--timeout") == 0)
            timeout = std::atoi(argv[4]);
        else if (argc != 3)
            timeout = 0;
        if (timeout > 0)
            return capture(argv[2], timeout);
    }
    std::fprintf(stderr, "%s", kUsage);
    // Differs from the 0, 1 and 2 of the commands, so a script can tell a wrong call from a
    // missing scanner.
    return 64;
}
