// USB card security modules through libusb-1.0. The module takes a command's preamble and
// length on bulk OUT 0x02 and the rest on 0x06, and answers the same way on bulk IN 0x81 and
// 0x85. All waiting happens inside libusb's event handling (poll on the usbfs descriptor and
// a timer for the deadline), never in a loop of our own.
#include "UsbTransport.h"

#include <libusb.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

namespace moduledriver {
namespace {

constexpr std::uint8_t kHeadOut = 0x02;
constexpr std::uint8_t kBodyOut = 0x06;
constexpr std::uint8_t kHeadIn = 0x81;
constexpr std::uint8_t kBodyIn = 0x85;

// Big enough for the longest answer (text, photo and fingerprints in one body) in one
// transfer; a multiple of every bulk packet size.
constexpr std::size_t kInBufferSize = 4096;
// How long discardInput() waits for a late answer after a command that went wrong.
constexpr int kDrainTimeoutMs = 5;

// One libusb context for the process. libusb starts a hotplug thread with it, so it is
// created only when somebody looks for a USB module, and ended when our library goes away
// (after a dlclose() libusb's thread must not outlive the code that owns it). The state is
// constant-initialised and trivially destructible, so a transport closed during exit, after
// the reaper below has run, still finds it.
std::mutex g_contextMutex;
libusb_context *g_context = nullptr;
// One device open at a time in the process: it happens about once a session, and under
// umockdev's usbfs emulation (the tests') two threads opening nodes at once sometimes had one
// node's ioctls answered by no device (libusb saw no capabilities and no claim: 2 runs in 100).
std::mutex g_openMutex;
int g_openHandles = 0;

// nullptr when libusb cannot start (no usbfs on this machine); tried again next time.
libusb_context *usbContext() {
    std::lock_guard<std::mutex> lock(g_contextMutex);
    if (g_context == nullptr && libusb_init(&g_context) != LIBUSB_SUCCESS) {
        g_context = nullptr;
    }
    return g_context;
}

void countHandle(int change) {
    std::lock_guard<std::mutex> lock(g_contextMutex);
    g_openHandles += change;
}

struct ContextReaper {
    ~ContextReaper() {
        std::lock_guard<std::mutex> lock(g_contextMutex);
        // With a handle still open its owner will close it later: leave the context to the
        // operating system then.
        if (g_context != nullptr && g_openHandles == 0) {
            libusb_exit(g_context);
            g_context = nullptr;
        }
    }
} g_contextReaper;

// Where a device is plugged in: bus number and the hub ports down to it.
struct Place {
    int bus = 0;
    std::vector<std::uint8_t> ports;

    bool operator==(const Place &other) const { return bus == other.bus && ports == other.ports; }
    bool operator<(const Place &other) const {
        return std::tie(bus, ports) < std::tie(other.bus, other.ports);
    }
    std::string text() const {
        std::string s = std::to_string(bus);
        for (std::size_t i = 0; i < ports.size(); ++i) {
            s += (i == 0 ? '-' : '.');
            s += std::to_string(ports[i]);
        }
        return s;
    }
};

// The interface that carries the module's four bulk endpoints.
struct ModuleInterface {
    int number = 0;
    int altSetting = 0;
    int headInPacket = 64; // wMaxPacketSize of 0x81
    int bodyInPacket = 64; // wMaxPacketSize of 0x85
};

std::optional<ModuleInterface> findModuleInterface(libusb_device *device) {
    libusb_config_descriptor *config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) {
        return std::nullopt; // unconfigured, or no descriptors to read
    }
    std::optional<ModuleInterface> found;
    for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
        const libusb_interface &interface = config->interface[i];
        for (int a = 0; a < interface.num_altsetting && !found; ++a) {
            const libusb_interface_descriptor &alt = interface.altsetting[a];
            ModuleInterface candidate;
            candidate.number = alt.bInterfaceNumber;
            candidate.altSetting = alt.bAlternateSetting;
            unsigned seen = 0;
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor &ep = alt.endpoint[e];
                if ((ep.bmAttributes & 0x03) != LIBUSB_TRANSFER_TYPE_BULK) {
                    continue;
                }
                const int packet = std::max(1, ep.wMaxPacketSize & 0x7ff);
                switch (ep.bEndpointAddress) {
                case kHeadOut:
                    seen |= 1u;
                    break;
                case kBodyOut:
                    seen |= 2u;
                    break;
                case kHeadIn:
                    seen |= 4u;
                    candidate.headInPacket = packet;
                    break;
                case kBodyIn:
                    seen |= 8u;
                    candidate.bodyInPacket = packet;
                    break;
                default:
                    break;
                }
            }
            if (seen == 0x0f) {
                found = candidate;
            }
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

struct FoundModule {
    libusb_device *device = nullptr; // referenced while the list lives
    Place place;
    ModuleInterface interface;
};

// Every module now attached, in bus order. Holds a reference on each device.
class ModuleList {
public:
    explicit ModuleList(libusb_context *ctx) {
        libusb_device **list = nullptr;
        const ssize_t count = libusb_get_device_list(ctx, &list);
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device *device = list[i];
            const auto interface = findModuleInterface(device);
            if (!interface) {
                continue;
            }
            FoundModule module;
            module.device = libusb_ref_device(device);
            module.place.bus = libusb_get_bus_number(device);
            std::uint8_t ports[8];
            const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
            if (depth > 0) {
                module.place.ports.assign(ports, ports + depth);
            }
            module.interface = *interface;
            m_modules.push_back(std::move(module));
        }
        if (count >= 0) {
            libusb_free_device_list(list, 1);
        }
        std::sort(m_modules.begin(), m_modules.end(),
                  [](const FoundModule &a, const FoundModule &b) { return a.place < b.place; });
    }
    ~ModuleList() {
        for (const FoundModule &module : m_modules) {
            libusb_unref_device(module.device);
        }
    }
    ModuleList(const ModuleList &) = delete;
    ModuleList &operator=(const ModuleList &) = delete;

    const std::vector<FoundModule> &modules() const { return m_modules; }

private:
    std::vector<FoundModule> m_modules;
};

// Milliseconds left until `deadline`, rounded up; 0 when it has passed. (libusb takes 0 as
// "no timeout", so a caller never hands it a 0.)
int msUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

class UsbTransport final : public Transport {
public:
    explicit UsbTransport(int ordinal) : m_ordinal(ordinal) {}
    ~UsbTransport() override { close(); }

    bool open() override {
        close();
        libusb_context *ctx = usbContext();
        if (ctx == nullptr) {
            return false;
        }
        ModuleList list(ctx);
        std::vector<const FoundModule *> candidates;
        if (m_place) {
            // Normally one; two for a moment when the hotplug events of an unplug and a replug
            // at the same port are not both seen yet (the stale one no longer opens).
            for (const FoundModule &module : list.modules()) {
                if (module.place == *m_place) {
                    candidates.push_back(&module);
                }
            }
        } else if (m_ordinal >= 0 && static_cast<std::size_t>(m_ordinal) < list.modules().size()) {
            candidates.push_back(&list.modules()[static_cast<std::size_t>(m_ordinal)]);
        }
        const FoundModule *chosen = nullptr;
        libusb_device_handle *handle = nullptr;
        for (const FoundModule *candidate : candidates) {
            handle = openAndClaim(*candidate);
            if (handle != nullptr) {
                chosen = candidate;
                break;
            }
        }
        if (chosen == nullptr) {
            return false;
        }

        m_handle = handle;
        countHandle(+1);
        m_interface = chosen->interface;
        if (!m_place) {
            m_place = chosen->place;
        }
        for (InBuffer &buffer : m_in) {
            buffer.data.resize(kInBufferSize);
            buffer.begin = buffer.end = 0;
        }
        // The module may still hold the rest of an answer from before (a fault, a crashed
        // station): the first discardInput() takes it.
        m_dirty = true;
        return true;
    }

    void close() override {
        if (m_handle == nullptr) {
            return;
        }
        libusb_release_interface(m_handle, m_interface.number);
        libusb_close(m_handle);
        m_handle = nullptr;
        countHandle(-1);
    }

    bool isOpen() const override { return m_handle != nullptr; }

    IoResult write(FramePart part, const std::uint8_t *data, std::size_t size,
                   Clock::time_point deadline) override {
        if (m_handle == nullptr) {
            return IoResult::Gone;
        }
        const unsigned char endpoint = part == FramePart::Head ? kHeadOut : kBodyOut;
        std::size_t done = 0;
        while (done < size) {
            const int ms = msUntil(deadline);
            if (ms == 0) {
                m_dirty = true;
                return IoResult::Timeout;
            }
            const int chunk = static_cast<int>(std::min<std::size_t>(size - done, INT_MAX));
            int moved = 0;
            // libusb's signature is not const-correct; an OUT transfer only reads the buffer.
            const int r = libusb_bulk_transfer(
                m_handle, endpoint, const_cast<std::uint8_t *>(data + done), chunk, &moved, ms);
            done += static_cast<std::size_t>(std::max(0, moved));
            if (r != LIBUSB_SUCCESS && r != LIBUSB_ERROR_TIMEOUT) {
                return failed(r, endpoint);
            }
            if (r == LIBUSB_ERROR_TIMEOUT && done < size) {
                m_dirty = true;
                return IoResult::Timeout;
            }
        }
        return IoResult::Ok;
    }

    IoResult read(FramePart part, std::uint8_t *data, std::size_t capacity, std::size_t &got,
                  Clock::time_point deadline) override {
        got = 0;
        InBuffer &buffer = m_in[part == FramePart::Head ? 0 : 1];
        if (buffer.begin == buffer.end) {
            if (m_handle == nullptr) {
                return IoResult::Gone;
            }
            if (capacity == 0) {
                return IoResult::Ok;
            }
            const IoResult result = fill(part, capacity, deadline);
            if (result != IoResult::Ok) {
                return result;
            }
        }
        got = std::min(capacity, buffer.end - buffer.begin);
        std::memcpy(data, buffer.data.data() + buffer.begin, got);
        buffer.begin += got;
        return IoResult::Ok;
    }

    void discardInput() override {
        for (InBuffer &buffer : m_in) {
            buffer.begin = buffer.end = 0;
        }
        if (!m_dirty || m_handle == nullptr) {
            return;
        }
        // An answer may be left over (see m_dirty) and would be taken for the next command's.
        // Take whatever the module has ready now, a few packets at most.
        m_dirty = false;
        for (const unsigned char endpoint : {kHeadIn, kBodyIn}) {
            InBuffer &buffer = m_in[endpoint == kHeadIn ? 0 : 1];
            for (int round = 0; round < 4 && m_handle != nullptr; ++round) {
                int moved = 0;
                const int r = libusb_bulk_transfer(m_handle, endpoint, buffer.data.data(),
                                                   static_cast<int>(buffer.data.size()), &moved,
                                                   kDrainTimeoutMs);
                if (r != LIBUSB_SUCCESS && r != LIBUSB_ERROR_TIMEOUT) {
                    failed(r, endpoint);
                    break;
                }
                if (moved == 0) {
                    break;
                }
            }
        }
    }

    // A head with a wrong length leaves its body on 0x85 (a length cut short, the rest of
    // it): the next discardInput() takes it.
    void answerRefused() override { m_dirty = true; }

    std::string describe() const override {
        if (m_place) {
            return "usb " + m_place->text();
        }
        return "usb module " + std::to_string(m_ordinal + 1);
    }

private:
    static libusb_device_handle *openAndClaim(const FoundModule &module) {
        const std::lock_guard<std::mutex> lock(g_openMutex);
        libusb_device_handle *handle = nullptr;
        if (libusb_open(module.device, &handle) != LIBUSB_SUCCESS) {
            return nullptr;
        }
        // Our claim takes the interface from any kernel driver bound to it and gives it back
        // on release. Not every platform can; the claim then tells whether it is free.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        int r = libusb_claim_interface(handle, module.interface.number);
        if (r == LIBUSB_SUCCESS && module.interface.altSetting != 0) {
            r = libusb_set_interface_alt_setting(handle, module.interface.number,
                                                 module.interface.altSetting);
            if (r != LIBUSB_SUCCESS) {
                libusb_release_interface(handle, module.interface.number);
            }
        }
        if (r != LIBUSB_SUCCESS) {
            libusb_close(handle);
            return nullptr;
        }
        return handle;
    }

    struct InBuffer {
        std::vector<std::uint8_t> data;
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    // One bulk IN transfer into the part's buffer. It asks for whole packets: a module that
    // sends more than was asked for would otherwise overflow the transfer and lose the lot.
    IoResult fill(FramePart part, std::size_t capacity, Clock::time_point deadline) {
        const bool head = part == FramePart::Head;
        const unsigned char endpoint = head ? kHeadIn : kBodyIn;
        const std::size_t packet =
            static_cast<std::size_t>(head ? m_interface.headInPacket : m_interface.bodyInPacket);
        InBuffer &buffer = m_in[head ? 0 : 1];
        std::size_t want = (capacity + packet - 1) / packet * packet;
        if (want > buffer.data.size()) {
            const std::size_t most = static_cast<std::size_t>(INT_MAX) / packet * packet;
            want = std::min(want, most);
            buffer.data.resize(want);
        }
        for (;;) {
            const int ms = msUntil(deadline);
            if (ms == 0) {
                m_dirty = true;
                return IoResult::Timeout;
            }
            int moved = 0;
            const int r = libusb_bulk_transfer(m_handle, endpoint, buffer.data.data(),
                                               static_cast<int>(want), &moved, ms);
            if (moved > 0) {
                // Bytes that came before a timeout or a fault still count; what went wrong
                // shows in the frame, and the next discardInput() clears the rest.
                m_dirty = m_dirty || r != LIBUSB_SUCCESS;
                buffer.begin = 0;
                buffer.end = static_cast<std::size_t>(moved);
                return IoResult::Ok;
            }
            if (r == LIBUSB_SUCCESS) {
                continue; // a zero-length packet: nothing yet
            }
            if (r == LIBUSB_ERROR_TIMEOUT) {
                m_dirty = true;
                return IoResult::Timeout;
            }
            return failed(r, endpoint);
        }
    }

    IoResult failed(int r, unsigned char endpoint) {
        m_dirty = true;
        switch (r) {
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
        // A full-speed bulk pipe fails with a protocol error while the cable is being pulled,
        // before the disconnect is seen; if the module is still there, reopening finds it.
        case LIBUSB_ERROR_IO:
            close();
            return IoResult::Gone;
        case LIBUSB_ERROR_PIPE:
            libusb_clear_halt(m_handle, endpoint); // the next command may pass again
            return IoResult::Error;
        default:
            return IoResult::Error;
        }
    }

    const int m_ordinal;
    std::optional<Place> m_place; // where the module was found first
    libusb_device_handle *m_handle = nullptr;
    ModuleInterface m_interface;
    InBuffer m_in[2]; // Head (0x81) and Body (0x85)
    // Since the last discardInput() a transfer went wrong, or the link is new: an answer
    // nobody asked for may be waiting in the module.
    bool m_dirty = false;
};

} // namespace

std::vector<UsbModuleInfo> listUsbModules() {
    std::vector<UsbModuleInfo> infos;
    libusb_context *ctx = usbContext();
    if (ctx == nullptr) {
        return infos;
    }
    ModuleList list(ctx);
    for (const FoundModule &module : list.modules()) {
        UsbModuleInfo info;
        info.busNumber = module.place.bus;
        info.portPath = module.place.text();
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(module.device, &descriptor) == LIBUSB_SUCCESS) {
            info.vendorId = descriptor.idVendor;
            info.productId = descriptor.idProduct;
        }
        int r;
        {
            const std::lock_guard<std::mutex> lock(g_openMutex);
            libusb_device_handle *handle = nullptr;
            r = libusb_open(module.device, &handle);
            if (r == LIBUSB_SUCCESS) {
                libusb_close(handle);
            }
        }
        if (r == LIBUSB_ERROR_NO_DEVICE) {
            continue; // unplugged meanwhile
        } else if (r == LIBUSB_ERROR_ACCESS) {
            info.accessible = false;
        }
        infos.push_back(std::move(info));
    }
    return infos;
}

std::unique_ptr<Transport> makeUsbTransport(int ordinal) {
    return std::make_unique<UsbTransport>(ordinal);
}

} // namespace moduledriver
