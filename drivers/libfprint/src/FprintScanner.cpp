#include "FprintScanner.h"

#include "FrameFit.h"

#include "LivescanFprint.h"

#include <cstring>

namespace fprcap {

namespace {

// After a capture failed for a reason other than a retry or an unplug, the next one starts
// this much later, so a device in trouble is not hammered.
constexpr std::chrono::milliseconds kPauseAfterError{1000};

std::string text(const char *s) {
    return s ? s : "";
}

DeviceInfo describe(const FprintLibrary &fp, FpDevice *device) {
    DeviceInfo info;
    info.driver = text(fp.deviceGetDriver(device));
    info.deviceId = text(fp.deviceGetDeviceId(device));
    info.name = text(fp.deviceGetName(device));
    info.capturesImages = fp.deviceHasFeature(device, FP_DEVICE_FEATURE_CAPTURE);
    return info;
}

// Picks the device `selector` names (empty: the first that captures images).
FpDevice *choose(const FprintLibrary &fp, GPtrArray *devices, const std::string &selector,
                 int &code, std::string &error) {
    std::string seen, unsupported;
    for (guint i = 0; devices && i < devices->len; ++i) {
        FpDevice *device = static_cast<FpDevice *>(g_ptr_array_index(devices, i));
        const DeviceInfo info = describe(fp, device);
        seen += (seen.empty() ? "" : ", ") + info.driver + " (" + info.name + ")";
        if (!selector.empty() && selector != info.driver && selector != info.deviceId)
            continue;
        if (info.capturesImages)
            return device;
        unsupported +=
            (unsupported.empty() ? "" : ", ") + info.name + " (driver " + info.driver + ")";
    }
    if (!unsupported.empty()) {
        code = FPRCAP_ERR_UNSUPPORTED;
        error = "unsupported device: " + unsupported +
                " matches on its own chip and hands out no images";
        return nullptr;
    }
    code = FPRCAP_ERR_NO_DEVICE;
    error = selector.empty() ? "no fingerprint scanner found"
                             : "no fingerprint scanner named " + selector;
    if (!seen.empty())
        error += " (libfprint finds: " + seen + ")";
    return nullptr;
}

} // namespace

// What one asynchronous libfprint call left for the thread that waits on it. The callbacks
// cast their source plainly: FP_DEVICE() would call into libfprint through the linker.
struct FprintScanner::Loop {
    const FprintLibrary &fp;
    GMainContext *context;
    bool done = false;
    gboolean ok = FALSE;
    FpImage *image = nullptr;
    GError *error = nullptr;

    // Iterates the thread's context until the call's callback ran.
    void wait() {
        while (!done)
            fp.mainContextIteration(context, TRUE);
        done = false;
    }
    void clearError() {
        if (error)
            fp.errorFree(error);
        error = nullptr;
    }
    static void opened(GObject *source, GAsyncResult *result, gpointer self) {
        Loop &loop = *static_cast<Loop *>(self);
        loop.ok =
            loop.fp.deviceOpenFinish(reinterpret_cast<FpDevice *>(source), result, &loop.error);
        loop.done = true;
    }
    static void closed(GObject *source, GAsyncResult *result, gpointer self) {
        Loop &loop = *static_cast<Loop *>(self);
        loop.ok =
            loop.fp.deviceCloseFinish(reinterpret_cast<FpDevice *>(source), result, &loop.error);
        loop.done = true;
    }
    static void captured(GObject *source, GAsyncResult *result, gpointer self) {
        Loop &loop = *static_cast<Loop *>(self);
        loop.image =
            loop.fp.deviceCaptureFinish(reinterpret_cast<FpDevice *>(source), result, &loop.error);
        loop.done = true;
    }
};

// libfprint lists its devices by iterating GLib's global default context on the calling
// thread (the virtual devices are set up through it), so listing runs there, not on the
// capture thread, whose own context would never see those callbacks.
bool listDevices(std::vector<DeviceInfo> &devices, std::string &error) {
    const FprintLibrary *fp = fprintLibrary(error);
    if (!fp)
        return false;
    FpContext *fpContext = fp->contextNew();
    GPtrArray *found = fp->contextGetDevices(fpContext);
    for (guint i = 0; found && i < found->len; ++i)
        devices.push_back(describe(*fp, static_cast<FpDevice *>(g_ptr_array_index(found, i))));
    fp->objectUnref(fpContext);
    return true;
}

FprintScanner::FprintScanner(std::chrono::milliseconds hold) : m_hold(hold) {}

FprintScanner::~FprintScanner() {
    close();
}

int FprintScanner::open(const std::string &selector, std::string &error) {
    close();
    m_fp = fprintLibrary(error);
    if (!m_fp)
        return FPRCAP_ERR_NO_LIBRARY;
    // Listed on the calling thread (see listDevices); the device then lives on the capture
    // thread alone, and the context that owns it until close() has joined that thread.
    FpContext *fpContext = m_fp->contextNew();
    int code = FPRCAP_OK;
    FpDevice *device = choose(*m_fp, m_fp->contextGetDevices(fpContext), selector, code, error);
    if (!device) {
        m_fp->objectUnref(fpContext);
        return code;
    }
    m_fpContext = fpContext;
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_image.clear();
        m_failure = 0;
        m_failureText.clear();
    }
    m_stop = false;
    m_opened = false;
    m_thread = std::thread(&FprintScanner::run, this, device);
    std::unique_lock<std::mutex> lock(m_openMutex);
    m_openDone.wait(lock, [this] { return m_opened; });
    code = m_openCode;
    error = m_openError;
    lock.unlock();
    if (code != FPRCAP_OK) {
        m_thread.join();
        releaseLoop();
    }
    return code;
}

void FprintScanner::close() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_stop = true;
    }
    m_stopWake.notify_all();
    // The capture is cancelled on its own thread: libfprint runs its cancellation handlers
    // in the thread that cancels. The context stays valid until the join below.
    if (void *context = m_context.load())
        m_fp->mainContextInvoke(static_cast<GMainContext *>(context), &FprintScanner::cancelCapture,
                                this);
    m_thread.join();
    releaseLoop();
}

gboolean FprintScanner::cancelCapture(gpointer self) {
    auto *scanner = static_cast<FprintScanner *>(self);
    scanner->m_fp->cancellableCancel(static_cast<GCancellable *>(scanner->m_cancellable.load()));
    return G_SOURCE_REMOVE;
}

void FprintScanner::releaseLoop() {
    if (m_fpContext)
        m_fp->objectUnref(m_fpContext);
    m_fpContext = nullptr;
    if (void *cancellable = m_cancellable.exchange(nullptr))
        m_fp->objectUnref(cancellable);
    if (void *context = m_context.exchange(nullptr))
        m_fp->mainContextUnref(static_cast<GMainContext *>(context));
}

void FprintScanner::finishOpen(int code, const std::string &error) {
    std::lock_guard<std::mutex> lock(m_openMutex);
    m_openCode = code;
    m_openError = error;
    m_opened = true;
    m_openDone.notify_all();
}

void FprintScanner::keepImage(const std::uint8_t *grey, int width, int height, double ppmm) {
    std::vector<std::uint8_t> frame;
    fitToFrame(SensorImage{grey, width, height, ppmm}, FPRCAP_EMPTY_GREY, frame);
    std::lock_guard<std::mutex> lock(m_frameMutex);
    m_image.swap(frame);
    m_imageTime = std::chrono::steady_clock::now();
}

int FprintScanner::frame(std::uint8_t *out, std::string &error) const {
    std::lock_guard<std::mutex> lock(m_frameMutex);
    if (!m_image.empty() && std::chrono::steady_clock::now() - m_imageTime < m_hold)
        std::memcpy(out, m_image.data(), m_image.size());
    else
        std::memset(out, FPRCAP_EMPTY_GREY, FPRCAP_IMAGE_SIZE);
    if (m_failure != 0) {
        error = m_failureText;
        return m_failure;
    }
    return FPRCAP_OK;
}

DeviceInfo FprintScanner::device() const {
    std::lock_guard<std::mutex> lock(m_frameMutex);
    return m_device;
}

void FprintScanner::run(FpDevice *device) {
    const FprintLibrary &fp = *m_fp;
    // The device's calls, and so its callbacks, belong to this thread's own context.
    GMainContext *context = fp.mainContextNew();
    fp.mainContextPushThreadDefault(context);
    GCancellable *cancellable = fp.cancellableNew();
    m_context = context;
    m_cancellable = cancellable;
    Loop loop{fp, context};

    int code = FPRCAP_OK;
    std::string error;
    fp.deviceOpen(device, cancellable, &Loop::opened, &loop);
    loop.wait();
    if (!loop.ok) {
        code = FPRCAP_ERR_OPEN_FAILED;
        error = "cannot open " + text(fp.deviceGetName(device)) + ": " +
                (loop.error ? text(loop.error->message) : "unknown error");
        loop.clearError();
        device = nullptr;
    } else {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_device = describe(fp, device);
    }
    finishOpen(code, error);

    while (device && !m_stop) {
        fp.deviceCapture(device, TRUE, cancellable, &Loop::captured, &loop);
        loop.wait();
        if (loop.image) {
            gsize size = 0;
            const guchar *grey = fp.imageGetData(loop.image, &size);
            const int width = int(fp.imageGetWidth(loop.image));
            const int height = int(fp.imageGetHeight(loop.image));
            if (grey && size >= gsize(width) * gsize(height))
                keepImage(grey, width, height, fp.imageGetPpmm(loop.image));
            fp.objectUnref(loop.image);
            loop.image = nullptr;
            continue;
        }
        GError *e = loop.error;
        const bool retry = e && e->domain == fp.deviceRetryQuark();
        const bool cancelled =
            e && e->domain == fp.ioErrorQuark() && e->code == G_IO_ERROR_CANCELLED;
        const bool removed =
            e && e->domain == fp.deviceErrorQuark() && e->code == FP_DEVICE_ERROR_REMOVED;
        const std::string what = e ? text(e->message) : "capture failed";
        loop.clearError();
        if (retry || cancelled)
            continue; // a poor swipe or too short a touch: wait for the next finger
        if (removed) {
            std::lock_guard<std::mutex> lock(m_frameMutex);
            m_failure = FPRCAP_ERR_GONE;
            m_failureText = what;
            m_image.clear();
            break;
        }
        std::unique_lock<std::mutex> lock(m_frameMutex);
        m_failureText = "capture failed: " + what;
        m_stopWake.wait_for(lock, kPauseAfterError, [this] { return m_stop.load(); });
    }

    if (device) {
        fp.deviceClose(device, nullptr, &Loop::closed, &loop);
        loop.wait();
        loop.clearError();
    }
    // The context, the cancellable and libfprint's context go in releaseLoop(), once close()
    // can no longer reach for them.
    fp.mainContextPopThreadDefault(context);
}

} // namespace fprcap
