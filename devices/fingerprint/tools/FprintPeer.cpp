// libfprint's virtual image device listens on the socket named by FP_VIRTUAL_IMAGE (read
// when the library's context starts). A client sends each capture as two native 32-bit
// integers, width and height, then width x height grey bytes. The sending runs on a thread
// of its own: the device reads on libfprint's main loop, which the *_sync calls run here.
#include "FprintPeer.h"

#include <fprint.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fpeval {

namespace {

constexpr std::int32_t kWidth = 256;
constexpr std::int32_t kHeight = 360;
constexpr int kMaxRetries = 3;        // captures libfprint may refuse before we give up on one
constexpr int kOperationSeconds = 30; // one enrolment or verification, at most

// Queues captures for a worker thread that owns the socket. The queue holds pointers, so an image
// must outlive its delivery, even after clear().
class Sender {
public:
    explicit Sender(std::string path) : m_path(std::move(path)), m_thread([this] { loop(); }) {}
    // Images still queued are abandoned, but a delivery under way is waited for. The socket is
    // closed after the join because the worker uses m_fd without a lock.
    ~Sender() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void send(const std::vector<std::uint8_t> *image) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(image);
        }
        m_wake.notify_all();
    }
    // Drops waiting images only; one the worker has already taken still goes out.
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.clear();
    }

private:
    bool connectOnce() {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address starts zeroed and its last byte is left alone, so a path cut to fit stays
        // terminated.
        m_path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            return true;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return false;
    }
    // A stream socket may take part of the data, hence the loop. MSG_NOSIGNAL turns a closed
    // connection into a failed call instead of a SIGPIPE that would end the process.
    bool writeAll(const void *data, std::size_t n) {
        const char *p = static_cast<const char *>(data);
        while (n > 0) {
            const ssize_t w = ::send(m_fd, p, n, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            p += w;
            n -= std::size_t(w);
        }
        return true;
    }
    // The connection is kept between images. If a write fails, the second attempt reconnects and
    // starts again from the header, so the new connection gets a whole frame. The image must hold
    // exactly kWidth x kHeight bytes, as the header announces.
    bool deliver(const std::vector<std::uint8_t> &image) {
        const std::int32_t header[2] = {kWidth, kHeight};
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Up to 100 tries, 50 ms apart, allow about five seconds for the device to start
            // listening.
            for (int wait = 0; m_fd < 0 && wait < 100; ++wait)
                if (!connectOnce())
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (m_fd < 0)
                return false;
            if (writeAll(header, sizeof header) && writeAll(image.data(), image.size()))
                return true;
            ::close(m_fd);
            m_fd = -1;
        }
        return false;
    }
    void loop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
            if (m_quit)
                return;
            const std::vector<std::uint8_t> *image = m_queue.front();
            m_queue.pop_front();
            // Delivery can block for seconds; releasing the lock lets send() and clear() run
            // meanwhile.
            lock.unlock();
            deliver(*image);
            lock.lock();
        }
    }

    std::string m_path;
    int m_fd = -1;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<const std::vector<std::uint8_t> *> m_queue;
    bool m_quit = false;
    // Declared last so that the mutex, condition and queue exist before the thread starts using
    // them.
    std::thread m_thread;
};

// Cancels an operation that hangs (a capture the device never took).
class Watchdog {
public:
    explicit Watchdog(GCancellable *c) : m_cancellable(c), m_thread([this] { run(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // wait_for returns the predicate's value, so false means the time ran out with m_done
        // still unset.
        if (!m_wake.wait_for(lock, std::chrono::seconds(kOperationSeconds),
                             [this] { return m_done; }))
            g_cancellable_cancel(m_cancellable);
    }
    // Borrowed: the Watchdog must be destroyed before its owner releases it.
    GCancellable *m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

// What a libfprint callback needs to send the same image again. Verification leaves stages at 0,
// since matchResult does not read it.
struct Operation {
    Sender *sender;
    const std::vector<std::uint8_t> *image;
    GCancellable *cancellable;
    int stages = 0;
    int retries = 0;
};

// Called after each capture. With five stages, runPeer sends the first image and the calls for
// stages 1 to 4 send the rest; the fifth sends nothing. Refusals add up over the whole enrolment,
// so the fourth cancels it even if stages succeeded in between.
void enrollProgress(FpDevice *, gint completed, FpPrint *, gpointer data, GError *error) {
    auto *op = static_cast<Operation *>(data);
    if (error && ++op->retries > kMaxRetries) {
        g_cancellable_cancel(op->cancellable);
        return;
    }
    if (error || completed < op->stages)
        op->sender->send(op->image);
}

// Handles refused captures only; the decision itself reaches runPeer through the match argument of
// the verify call.
void matchResult(FpDevice *, FpPrint *, FpPrint *, gpointer data, GError *error) {
    auto *op = static_cast<Operation *>(data);
    if (!error)
        return;
    if (++op->retries > kMaxRetries)
        g_cancellable_cancel(op->cancellable);
    else
        op->sender->send(op->image);
}

} // namespace

bool peerAvailable() {
    return true;
}

// Enrols every print first, then verifies the pairs against those enrolments. A failed enrolment
// or verification is recorded as a result, not returned as an error; false comes from setup.
bool runPeer(const std::vector<Print> &prints, const std::vector<Pair> &genuine,
             const std::vector<Pair> &impostor, PeerResult &result, std::string &error) {
    const auto t0 = std::chrono::steady_clock::now();
    // A writable array, because mkdtemp replaces the X's in place.
    char dirTemplate[] = "/tmp/fpsim-eval-XXXXXX";
    if (!::mkdtemp(dirTemplate)) {
        error = "cannot make a folder for the device's socket";
        return false;
    }
    const std::string dir = dirTemplate;
    const std::string socketPath = dir + "/virtual-image.socket";
    ::setenv("FP_VIRTUAL_IMAGE", socketPath.c_str(), 1);

    // Must follow setenv, or the device would not see the socket path.
    FpContext *context = fp_context_new();
    // The list and its devices belong to the context, so device is not released separately.
    GPtrArray *devices = fp_context_get_devices(context);
    FpDevice *device = nullptr;
    for (guint i = 0; devices && i < devices->len; ++i) {
        auto *d = FP_DEVICE(g_ptr_array_index(devices, i));
        if (g_strcmp0(fp_device_get_driver(d), "virtual_image") == 0)
            device = d;
    }
    GError *gerror = nullptr;
    if (!device || !fp_device_open_sync(device, nullptr, &gerror)) {
        error = device ? std::string("cannot open the virtual image device: ") + gerror->message
                       : "libfprint offers no virtual image device";
        g_clear_error(&gerror);
        g_object_unref(context);
        ::rmdir(dir.c_str());
        return false;
    }
    result.version = FPSIM_FPRINT_VERSION;
    bool ok = true;
    {
        // This scope makes the Sender join its thread and close its socket before the context and
        // the socket file go.
        Sender sender(socketPath);
        const int stages = fp_device_get_nr_enroll_stages(device);

        // A null entry marks a failed enrolment; verify answers false for it without running the
        // device.
        std::vector<FpPrint *> enrolled(prints.size(), nullptr);
        for (std::size_t i = 0; i < prints.size(); ++i) {
            GCancellable *cancellable = g_cancellable_new();
            Operation op{&sender, &prints[i].image, cancellable, stages};
            FpPrint *templ = fp_print_new(device);
            // Queued before the blocking call, which would otherwise wait for a capture that
            // nobody sends.
            sender.send(&prints[i].image);
            {
                // Scoped to the call, so its thread has ended before the cancellable is released.
                Watchdog watchdog(cancellable);
                enrolled[i] =
                    fp_device_enroll_sync(device, templ, cancellable, enrollProgress, &op, &gerror);
            }
            // A leftover image could otherwise be taken as the next operation's capture.
            sender.clear();
            // Also resets gerror to null, as GLib requires before it is passed to another call.
            g_clear_error(&gerror);
            g_object_unref(cancellable);
            result.failedEnrolments += enrolled[i] == nullptr;
        }
        auto verify = [&](const Pair &p) {
            if (!enrolled[p.gallery])
                return false;
            GCancellable *cancellable = g_cancellable_new();
            Operation op{&sender, &prints[p.probe].image, cancellable};
            gboolean match = FALSE;
            sender.send(&prints[p.probe].image);
            gboolean done;
            {
                Watchdog watchdog(cancellable);
                done = fp_device_verify_sync(device, enrolled[p.gallery], cancellable, matchResult,
                                             &op, &match, nullptr, &gerror);
            }
            sender.clear();
            g_clear_error(&gerror);
            g_object_unref(cancellable);
            // A cancelled or failed verification counts as no match, which keeps one result per
            // pair, in pair order.
            return done && match;
        };
        for (const Pair &p : genuine)
            result.genuine.push_back(verify(p));
        for (const Pair &p : impostor)
            result.impostor.push_back(verify(p));
        for (FpPrint *p : enrolled)
            if (p)
                g_object_unref(p);
        ok = fp_device_close_sync(device, nullptr, &gerror) || true;
        g_clear_error(&gerror);
    }
    g_object_unref(context);
    ::unlink(socketPath.c_str());
    ::rmdir(dir.c_str());
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return ok;
}

} // namespace fpeval
