// One libfprint image device kept capturing on a thread of its own, its newest image handed
// out as the station's frame.
#pragma once

#include "FprintLibrary.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fprcap {

// A device as libfprint lists it.
struct DeviceInfo {
    std::string driver;   // libfprint's driver id, e.g. "uru4000"
    std::string deviceId; // libfprint's device id (bus position or serial)
    std::string name;     // the driver's description of the device
    bool capturesImages = false;
};

// Lists libfprint's devices. False with `error` when libfprint is not there.
bool listDevices(std::vector<DeviceInfo> &devices, std::string &error);

class FprintScanner {
public:
    // How long an image stays the frame after libfprint handed it over.
    explicit FprintScanner(std::chrono::milliseconds hold);
    ~FprintScanner();
    FprintScanner(const FprintScanner &) = delete;
    FprintScanner &operator=(const FprintScanner &) = delete;

    // Opens the device named by `selector` (a driver id or device id; empty: the first that
    // captures images) and starts capturing. FPRCAP_OK, or an FPRCAP_ERR_* code with
    // `error` saying why; nothing runs after a failure.
    int open(const std::string &selector, std::string &error);
    // Cancels the capture, closes the device and joins the thread. Harmless when not open.
    void close();

    // Writes the frame (92160 bytes): the newest image while it is held, else the empty
    // frame. FPRCAP_OK, or FPRCAP_ERR_GONE (with the empty frame) once the device failed;
    // `error` then says what libfprint said.
    int frame(std::uint8_t *out, std::string &error) const;
    // The device that was opened.
    DeviceInfo device() const;

private:
    struct Loop;
    void run(FpDevice *device);
    void finishOpen(int code, const std::string &error);
    void releaseLoop();
    static gboolean cancelCapture(gpointer self);
    void keepImage(const std::uint8_t *grey, int width, int height, double ppmm);

    const std::chrono::milliseconds m_hold;
    const FprintLibrary *m_fp = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<void *> m_context{nullptr};     // the thread's GMainContext
    std::atomic<void *> m_cancellable{nullptr}; // the thread's GCancellable
    FpContext *m_fpContext = nullptr;           // owns the open device

    // The outcome of open, handed from the thread to open().
    std::mutex m_openMutex;
    std::condition_variable m_openDone;
    bool m_opened = false;
    int m_openCode = 0;
    std::string m_openError;

    mutable std::mutex m_frameMutex;
    std::condition_variable m_stopWake; // wakes the pause after a failed capture
    std::vector<std::uint8_t> m_image;  // the newest frame, empty when none yet
    std::chrono::steady_clock::time_point m_imageTime;
    int m_failure = 0; // FPRCAP_ERR_GONE once the device failed for good
    std::string m_failureText;
    DeviceInfo m_device;
};

} // namespace fprcap
