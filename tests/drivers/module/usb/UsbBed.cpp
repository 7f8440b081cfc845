#include "UsbBed.h"
#include "Emulation.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace readerdesk::test {

namespace {

void put16(std::vector<std::uint8_t> &out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::string hex(const std::vector<std::uint8_t> &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 0x0f];
    }
    return s;
}

std::string printf3(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", value);
    return text;
}

std::string endpointName(std::uint8_t endpoint) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", endpoint);
    return text;
}

} // namespace

std::vector<std::uint8_t> usbDescriptors(std::uint16_t vendor, std::uint16_t product,
                                         std::uint8_t deviceClass,
                                         const std::vector<UsbEndpoint> &endpoints) {
    std::vector<std::uint8_t> d;
    // Device: USB 1.1, control packets of 64, one configuration.
    d.insert(d.end(), {18, 1});
    put16(d, 0x0110);
    d.insert(d.end(), {deviceClass, 0, 0, 64});
    put16(d, vendor);
    put16(d, product);
    put16(d, 0x0100);
    d.insert(d.end(), {0, 0, 0, 1});
    // Configuration 1 with one interface, then its endpoints.
    d.insert(d.end(), {9, 2});
    put16(d, static_cast<unsigned>(9 + 9 + 7 * endpoints.size()));
    d.insert(d.end(), {1, 1, 0, 0x80, 50});
    d.insert(d.end(), {9, 4, 0, 0, static_cast<std::uint8_t>(endpoints.size()),
                       static_cast<std::uint8_t>(deviceClass == 9 ? 9 : 0xff), 0, 0, 0});
    for (const UsbEndpoint &ep : endpoints) {
        d.insert(d.end(), {7, 5, ep.address, ep.type});
        put16(d, ep.maxPacket);
        d.push_back(ep.type == 3 ? 12 : 0);
    }
    return d;
}

std::vector<UsbEndpoint> moduleEndpoints() {
    return {{0x02, 2, 64}, {0x06, 2, 64}, {0x81, 2, 64}, {0x85, 2, 64}};
}

// ---------------------------------------------------------------------------------------------

namespace {
constexpr std::size_t kMaxPacket = 64; // the fake's endpoints are all full-speed bulk ones
} // namespace

struct FakeUsbDevice::Urb {
    UMockdevIoctlClient *client = nullptr; // compared only: whose descriptor submitted it
    gulong clientAddress = 0;
    UMockdevIoctlData *urb = nullptr;    // our reference
    UMockdevIoctlData *buffer = nullptr; // our reference
    std::uint8_t endpoint = 0;
    ~Urb() {
        if (buffer != nullptr) {
            g_object_unref(buffer);
        }
        if (urb != nullptr) {
            g_object_unref(urb);
        }
    }
    usbdevfs_urb *fields() const { return reinterpret_cast<usbdevfs_urb *>(urb->data); }
};

FakeUsbDevice::FakeUsbDevice() : m_handler(umockdev_ioctl_base_new()) {
    g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&FakeUsbDevice::handleIoctl), this);
    g_signal_connect(m_handler, "client-vanished", G_CALLBACK(&FakeUsbDevice::clientVanished),
                     this);
}

FakeUsbDevice::~FakeUsbDevice() {
    for (const std::string &left : leftBehind(scaled(std::chrono::seconds(5))))
        ADD_FAILURE() << "USB device " << (m_node.empty() ? "(never added)" : m_node) << ": "
                      << left;
    g_signal_handlers_disconnect_by_data(m_handler, this);
    for (UMockdevIoctlClient *client : m_clients)
        g_object_unref(client);
    g_object_unref(m_handler);
}

void FakeUsbDevice::clientVanished(UMockdevIoctlBase *, UMockdevIoctlClient *client,
                                   gpointer self) {
    auto *device = static_cast<FakeUsbDevice *>(self);
    const std::lock_guard<std::mutex> lock(device->m_mutex);
    if (device->m_clients.count(client) != 0)
        device->forgetLocked(client);
}

// The descriptor was closed (or its process ended). The kernel ends its transfers and gives
// its claim up; a host that left either to the close is noted.
void FakeUsbDevice::forgetLocked(UMockdevIoctlClient *client) {
    std::map<std::uint8_t, int> dropped;
    const auto drop = [&](auto &urbs) {
        for (auto it = urbs.begin(); it != urbs.end();) {
            if ((*it)->client == client) {
                ++dropped[(*it)->endpoint];
                it = urbs.erase(it);
            } else {
                ++it;
            }
        }
    };
    drop(m_pending);
    drop(m_done);
    for (const auto &[endpoint, count] : dropped)
        m_closedWith.push_back("closed with " + std::to_string(count) +
                               " transfer(s) on endpoint " + endpointName(endpoint) + " in flight");
    if (m_claimer == client) {
        m_closedWith.push_back("closed with the interface still claimed");
        m_claimer = nullptr;
    }
    m_clients.erase(client);
    g_object_unref(client);
}

std::vector<std::string> FakeUsbDevice::leftBehind(std::chrono::milliseconds settle) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // umockdev 0.17 marks a closed descriptor's client as no longer connected, but no
    // "client-vanished" reaches the tests' devices: the bed looks for the mark itself.
    const auto deadline = std::chrono::steady_clock::now() + settle;
    for (;;) {
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            UMockdevIoctlClient *client = *it++;
            if (!umockdev_ioctl_client_get_connected(client))
                forgetLocked(client);
        }
        if (m_clients.empty() || std::chrono::steady_clock::now() >= deadline)
            break;
        m_changed.wait_for(lock, std::chrono::milliseconds(10));
    }
    std::vector<std::string> left = m_closedWith;
    std::map<std::uint8_t, int> pending, unreaped;
    for (const auto &urb : m_pending)
        ++pending[urb->endpoint];
    for (const auto &urb : m_done)
        ++unreaped[urb->endpoint];
    for (const auto &[endpoint, count] : pending)
        left.push_back(std::to_string(count) + " transfer(s) on endpoint " +
                       endpointName(endpoint) + " submitted and never completed");
    for (const auto &[endpoint, count] : unreaped)
        left.push_back(std::to_string(count) + " transfer(s) on endpoint " +
                       endpointName(endpoint) + " completed and never reaped");
    if (m_claimer != nullptr)
        left.push_back("the interface is still claimed");
    if (!m_clients.empty())
        left.push_back("the node is still open (" + std::to_string(m_clients.size()) +
                       " descriptor(s))");
    return left;
}

gboolean FakeUsbDevice::handleIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client,
                                    gpointer self) {
    return static_cast<FakeUsbDevice *>(self)->ioctl(client) ? TRUE : FALSE;
}

bool FakeUsbDevice::ioctl(UMockdevIoctlClient *client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    std::unique_lock<std::mutex> lock(m_mutex);
    // A descriptor counts as open from its first ioctl (libusb asks for the capabilities
    // right after its open): umockdev's preload connects a client for an open() that the
    // node's mode then refuses, and keeps it connected.
    if (m_clients.insert(client).second)
        g_object_ref(client);
    const auto complete = [client](long result, int error) {
        umockdev_ioctl_client_complete(client, result, error);
        return true;
    };

    if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
        // Like the kernel: finished transfers can be reaped even after a disconnect.
        for (auto it = m_done.begin(); it != m_done.end(); ++it) {
            if ((*it)->client != client) {
                continue;
            }
            std::unique_ptr<Urb> urb = std::move(*it);
            m_done.erase(it);
            UMockdevIoctlData *pointer =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(void *), nullptr);
            umockdev_ioctl_data_set_ptr(pointer, 0, urb->urb);
            complete(0, 0);
            g_object_unref(pointer);
            return true;
        }
        if (!m_connected) {
            return complete(-1, ENODEV);
        }
        if (request == USBDEVFS_REAPURBNDELAY) {
            return complete(-1, EAGAIN);
        }
        std::fprintf(stderr, "FakeUsbDevice: blocking REAPURB is not emulated\n");
        return complete(-1, EINVAL);
    }
    if (!m_connected) {
        return complete(-1, ENODEV);
    }

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData *caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(__u32), nullptr);
        const __u32 value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                            USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        std::memcpy(caps->data, &value, sizeof value);
        complete(0, 0);
        g_object_unref(caps);
        return true;
    }
    case USBDEVFS_CLAIMINTERFACE:
        if (!m_driver.empty()) {
            return complete(-1, EBUSY);
        }
        m_claimer = client;
        return complete(0, 0);
    case USBDEVFS_DISCONNECT_CLAIM: {
        UMockdevIoctlData *data =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_disconnect_claim), nullptr);
        const auto *claim = reinterpret_cast<const usbdevfs_disconnect_claim *>(data->data);
        const bool except = (claim->flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) != 0;
        const bool only = (claim->flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER) != 0;
        const bool named = m_driver == claim->driver;
        if (!m_driver.empty() && ((except && named) || (only && !named))) {
            complete(-1, EBUSY);
        } else {
            m_driver.clear();
            m_claimer = client;
            complete(0, 0);
        }
        g_object_unref(data);
        return true;
    }
    case USBDEVFS_RELEASEINTERFACE:
        m_claimer = nullptr;
        return complete(0, 0);
    case USBDEVFS_GETDRIVER: {
        if (m_driver.empty()) {
            return complete(-1, ENODATA);
        }
        UMockdevIoctlData *data =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
        auto *get = reinterpret_cast<usbdevfs_getdriver *>(data->data);
        std::snprintf(get->driver, sizeof get->driver, "%s", m_driver.c_str());
        complete(0, 0);
        g_object_unref(data);
        return true;
    }
    case USBDEVFS_IOCTL: {
        // Unbinding and binding the kernel driver, the only uses libusb has for it.
        UMockdevIoctlData *data =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
        const int code = reinterpret_cast<const usbdevfs_ioctl *>(data->data)->ioctl_code;
        if (code == static_cast<int>(USBDEVFS_DISCONNECT) && !m_driver.empty()) {
            m_unboundDriver = m_driver;
            m_driver.clear();
            complete(0, 0);
        } else if (code == static_cast<int>(USBDEVFS_CONNECT) && m_claimer == nullptr) {
            m_driver = m_unboundDriver;
            complete(0, 0);
        } else {
            complete(-1, code == static_cast<int>(USBDEVFS_DISCONNECT) ? ENODATA : EBUSY);
        }
        g_object_unref(data);
        return true;
    }
    case USBDEVFS_CLEAR_HALT: {
        UMockdevIoctlData *data = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
        unsigned endpoint = 0;
        std::memcpy(&endpoint, data->data, sizeof endpoint);
        m_halted[static_cast<std::uint8_t>(endpoint)] = false;
        complete(0, 0);
        g_object_unref(data);
        return true;
    }
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_RESETEP:
        return complete(0, 0);
    case USBDEVFS_SUBMITURB: {
        auto urb = std::make_unique<Urb>();
        urb->client = client;
        urb->urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        if (urb->urb == nullptr) {
            return complete(-1, EFAULT);
        }
        urb->clientAddress = urb->urb->client_addr;
        usbdevfs_urb *fields = urb->fields();
        if (fields->type != USBDEVFS_URB_TYPE_BULK || fields->buffer_length < 0) {
            return complete(-1, EINVAL);
        }
        urb->endpoint = fields->endpoint;
        ++m_submitted[urb->endpoint];
        urb->buffer =
            umockdev_ioctl_data_resolve(urb->urb, offsetof(usbdevfs_urb, buffer),
                                        static_cast<gsize>(fields->buffer_length), nullptr);
        if (urb->buffer == nullptr) {
            return complete(-1, EFAULT);
        }
        if (m_halted[urb->endpoint]) {
            finishLocked(std::move(urb), -EPIPE, 0);
            return complete(0, 0);
        }
        if (const int status = std::exchange(m_failNext[urb->endpoint], 0); status != 0) {
            finishLocked(std::move(urb), status, 0);
            return complete(0, 0);
        }
        if ((urb->endpoint & 0x80) == 0 && !m_holdOut) {
            const std::uint8_t endpoint = urb->endpoint;
            std::vector<std::uint8_t> data(urb->buffer->data,
                                           urb->buffer->data + fields->buffer_length);
            auto &log = m_out[endpoint];
            log.insert(log.end(), data.begin(), data.end());
            finishLocked(std::move(urb), 0, data.size());
            complete(0, 0);
            lock.unlock();
            if (onOut) {
                onOut(endpoint, data);
            }
            return true;
        }
        m_pending.push_back(std::move(urb));
        serveLocked();
        m_changed.notify_all();
        return complete(0, 0);
    }
    case USBDEVFS_DISCARDURB: {
        gulong address = 0;
        std::memcpy(&address, arg->data, sizeof address);
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if ((*it)->client == client && (*it)->clientAddress == address) {
                std::unique_ptr<Urb> urb = std::move(*it);
                m_pending.erase(it);
                finishLocked(std::move(urb), -ECONNRESET, 0);
                return complete(0, 0);
            }
        }
        return complete(-1, EINVAL); // finished already
    }
    default:
        std::fprintf(stderr, "FakeUsbDevice: ioctl 0x%lx is not emulated\n", request);
        return complete(-1, ENOTTY);
    }
}

// Moves queued data into IN transfers in flight, packet by packet as the bus does: a transfer
// ends with a short packet, a full buffer or the end of what the device had to say; a packet
// bigger than the room left overflows it (the kernel's EOVERFLOW) and is lost.
void FakeUsbDevice::serveLocked() {
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        auto queue = m_in.find((*it)->endpoint);
        if (queue == m_in.end() || queue->second.empty()) {
            ++it;
            continue;
        }
        std::vector<std::uint8_t> &chunk = queue->second.front();
        const std::size_t room = static_cast<std::size_t>((*it)->fields()->buffer_length);
        std::size_t filled = 0;
        int status = 0;
        for (;;) {
            const std::size_t packet = std::min(kMaxPacket, chunk.size());
            const bool fits = packet <= room - filled;
            if (fits) {
                std::memcpy((*it)->buffer->data + filled, chunk.data(), packet);
                filled += packet;
            } else {
                status = -EOVERFLOW;
            }
            chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(packet));
            if (!fits || chunk.empty() || packet < kMaxPacket || filled == room) {
                break;
            }
        }
        if (chunk.empty()) {
            queue->second.pop_front();
        }
        std::unique_ptr<Urb> urb = std::move(*it);
        it = m_pending.erase(it);
        finishLocked(std::move(urb), status, filled);
    }
}

void FakeUsbDevice::finishLocked(std::unique_ptr<Urb> urb, int status, std::size_t length) {
    urb->fields()->status = status;
    urb->fields()->actual_length = static_cast<int>(length);
    m_done.push_back(std::move(urb));
    m_changed.notify_all();
}

void FakeUsbDevice::queueIn(std::uint8_t endpoint, const std::vector<std::uint8_t> &data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_in[endpoint].push_back(data);
    serveLocked();
}

void FakeUsbDevice::holdOut() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdOut = true;
}

void FakeUsbDevice::halt(std::uint8_t endpoint) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_halted[endpoint] = true;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if ((*it)->endpoint != endpoint) {
            ++it;
            continue;
        }
        std::unique_ptr<Urb> urb = std::move(*it);
        it = m_pending.erase(it);
        finishLocked(std::move(urb), -EPIPE, 0);
    }
}

void FakeUsbDevice::failNext(std::uint8_t endpoint, int status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failNext[endpoint] = status;
}

void FakeUsbDevice::disconnect() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected = false;
    m_claimer = nullptr; // the kernel releases the interfaces of a device that went
    while (!m_pending.empty()) {
        std::unique_ptr<Urb> urb = std::move(m_pending.front());
        m_pending.erase(m_pending.begin());
        finishLocked(std::move(urb), -ESHUTDOWN, 0);
    }
}

std::vector<std::uint8_t> FakeUsbDevice::sent(std::uint8_t endpoint) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_out[endpoint];
}

void FakeUsbDevice::bindDriver(const std::string &name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_driver = name;
    m_unboundDriver = name;
}

std::string FakeUsbDevice::driver() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_driver;
}

int FakeUsbDevice::submitted(std::uint8_t endpoint) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_submitted[endpoint];
}

bool FakeUsbDevice::claimed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_claimer != nullptr;
}

bool FakeUsbDevice::waitForPendingIn(std::uint8_t endpoint, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        for (const auto &urb : m_pending) {
            if (urb->endpoint == endpoint) {
                return true;
            }
        }
        return false;
    });
}

// ---------------------------------------------------------------------------------------------

FakeModule::FakeModule(FakeUsbDevice &device, Answer answer)
    : m_device(device), m_answer(std::move(answer)) {
    m_device.onOut = [this](std::uint8_t endpoint, const std::vector<std::uint8_t> &data) {
        take(endpoint, data);
    };
}

void FakeModule::take(std::uint8_t endpoint, const std::vector<std::uint8_t> &data) {
    std::vector<std::uint8_t> command;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (endpoint == 0x02) {
            m_head.insert(m_head.end(), data.begin(), data.end());
        } else if (endpoint == 0x06) {
            m_body.insert(m_body.end(), data.begin(), data.end());
        }
        if (m_head.size() < 7) {
            return;
        }
        const std::size_t length = (std::size_t{m_head[5]} << 8) | m_head[6];
        if (m_body.size() < length) {
            return;
        }
        command = m_head;
        command.insert(command.end(), m_body.begin(),
                       m_body.begin() + static_cast<std::ptrdiff_t>(length));
        m_head.clear();
        m_body.erase(m_body.begin(), m_body.begin() + static_cast<std::ptrdiff_t>(length));
        m_commands.push_back(command);
    }
    const std::vector<std::uint8_t> answer = m_answer(command);
    if (answer.size() >= 7) {
        m_device.queueIn(0x81, {answer.begin(), answer.begin() + 7});
        m_device.queueIn(0x85, {answer.begin() + 7, answer.end()});
    }
}

std::vector<std::vector<std::uint8_t>> FakeModule::commands() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

// ---------------------------------------------------------------------------------------------

namespace {

std::mutex g_libusbMutex;
std::vector<std::string> g_libusbMessages;
std::vector<std::pair<std::string, int>> g_expectedLibusb; // fragment, times seen

// What libusb 1.0.26 says of code that does nothing wrong:
const char *const kKnownLibusbMessages[] = {
    // a warning, of the first context a process makes (the driver's own);
    "installing new context as implicit default",
    // an error, when its event loop meets the descriptor of a handle that another thread
    // closed meanwhile (the driver probes its ports on threads of their own), which it then
    // skips. Under umockdev every node's descriptor polls ready at once, so it meets one often.
    "cannot find handle for fd",
};

void collectLibusbMessage(libusb_context *, enum libusb_log_level level, const char *text) {
    if (level == LIBUSB_LOG_LEVEL_NONE || level > LIBUSB_LOG_LEVEL_WARNING)
        return; // debug lines, when LIBUSB_DEBUG asks for them
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    const std::lock_guard<std::mutex> lock(g_libusbMutex);
    for (const char *known : kKnownLibusbMessages)
        if (line.find(known) != std::string::npos)
            return;
    for (auto &[fragment, seen] : g_expectedLibusb)
        if (line.find(fragment) != std::string::npos) {
            ++seen;
            return;
        }
    g_libusbMessages.push_back(std::move(line));
}

} // namespace

UsbBed::UsbBed() : m_bed(umockdev_testbed_new()) {
    if (!umockdev_in_mock_environment()) {
        throw std::runtime_error("not running under the umockdev preload");
    }
    // libusb 1.0.26 applies LIBUSB_OPTION_LOG_LEVEL given without a context to its default
    // context only, not to the one the code under test makes; LIBUSB_DEBUG reaches every
    // context (and the children a test starts, which print to their stderr).
    setenv("LIBUSB_DEBUG", "2", 0); // LIBUSB_LOG_LEVEL_WARNING
    libusb_set_option(nullptr, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_WARNING);
    takeLibusbMessages();
    {
        const std::lock_guard<std::mutex> lock(g_libusbMutex);
        g_expectedLibusb.clear();
    }
    libusb_set_log_cb(nullptr, collectLibusbMessage, LIBUSB_LOG_CB_GLOBAL);
}

UsbBed::~UsbBed() {
    libusb_set_log_cb(nullptr, nullptr, LIBUSB_LOG_CB_GLOBAL);
    for (const std::string &message : takeLibusbMessages())
        ADD_FAILURE() << "libusb logged: " << message;
    std::vector<std::pair<std::string, int>> expected;
    {
        const std::lock_guard<std::mutex> lock(g_libusbMutex);
        expected = std::exchange(g_expectedLibusb, {});
    }
    for (const auto &[fragment, seen] : expected)
        EXPECT_GT(seen, 0) << "libusb logged nothing with \"" << fragment << "\"";
    g_object_unref(m_bed);
}

void UsbBed::expectLibusbMessage(const std::string &fragment) {
    const std::lock_guard<std::mutex> lock(g_libusbMutex);
    g_expectedLibusb.emplace_back(fragment, 0);
}

std::vector<std::string> UsbBed::takeLibusbMessages() {
    const std::lock_guard<std::mutex> lock(g_libusbMutex);
    return std::exchange(g_libusbMessages, {});
}

std::string UsbBed::addRootHub(int bus) {
    return addDevice("", "usb" + std::to_string(bus), bus, 1,
                     usbDescriptors(0x1d6b, 0x0001, 9, {{0x81, 3, 2}}), nullptr);
}

std::string UsbBed::addDevice(const std::string &parent, const std::string &name, int bus,
                              int address, const std::vector<std::uint8_t> &descriptors,
                              FakeUsbDevice *device) {
    const std::string syspath =
        (parent.empty() ? std::string("/sys/devices") : parent) + "/" + name;
    const std::string node = "bus/usb/" + printf3(bus) + "/" + printf3(address);
    std::string text = "P: " + syspath.substr(4) +
                       "\n" // without "/sys"
                       "E: SUBSYSTEM=usb\n"
                       "E: DEVTYPE=usb_device\n"
                       "E: DEVNAME=/dev/" +
                       node +
                       "\n"
                       "E: BUSNUM=" +
                       printf3(bus) +
                       "\n"
                       "E: DEVNUM=" +
                       printf3(address) +
                       "\n"
                       "A: busnum=" +
                       std::to_string(bus) +
                       "\\n\n"
                       "A: devnum=" +
                       std::to_string(address) +
                       "\\n\n"
                       "A: speed=12\\n\n"
                       "A: bConfigurationValue=1\\n\n"
                       "H: descriptors=" +
                       hex(descriptors) +
                       "\n"
                       "N: " +
                       node + "\n";
    GError *error = nullptr;
    if (device != nullptr) {
        device->m_node = "/dev/" + node;
        // The handler goes on first, so the device is answering when its "add" goes out.
        if (!umockdev_testbed_attach_ioctl(m_bed, ("/dev/" + node).c_str(), device->handler(),
                                           &error)) {
            std::string message = error->message;
            g_error_free(error);
            throw std::runtime_error("attach_ioctl: " + message);
        }
    }
    if (!umockdev_testbed_add_from_string(m_bed, text.c_str(), &error)) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("add_from_string: " + message);
    }
    return syspath;
}

void UsbBed::remove(const std::string &syspath) {
    umockdev_testbed_uevent(m_bed, syspath.c_str(), "remove");
    umockdev_testbed_remove_device(m_bed, syspath.c_str());
}

std::string UsbBed::nodeFile(int bus, int address) const {
    gchar *root = umockdev_testbed_get_root_dir(m_bed);
    std::string path = std::string(root) + "/dev/bus/usb/" + printf3(bus) + "/" + printf3(address);
    g_free(root);
    return path;
}

} // namespace readerdesk::test
