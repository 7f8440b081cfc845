// USB devices at the kernel interface, for tests: umockdev builds their sysfs entries (with the
// descriptors libusb reads) and a device node whose usbfs ioctls (claim, submit, reap,
// discard...) a FakeUsbDevice answers from its own endpoint queues. The code under test talks
// to libusb as on a real machine; only the kernel side is ours. Needs the umockdev preload.
//
// What the emulation cannot show: the node libusb polls is umockdev's socket, always writable,
// so libusb's event loop wakes at once and reaps with EAGAIN until a URB is done; a wait that
// sleeps in poll() on a real node spins here. Packets are modelled per transfer (short packet
// or end of the queued data ends it), not per bus frame, and no zero-length packets are sent.
//
// At a test's end the bed checks what the code under test left: a fake device, as it goes,
// fails the test for every transfer still in flight (submitted and not reaped), for its
// interface still claimed and for its node still open; the bed, as it goes, for every warning
// or error that libusb logged meanwhile.
#pragma once

#include <umockdev.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace readerdesk::test {

struct UsbEndpoint {
    std::uint8_t address;
    std::uint8_t type; // 2 bulk, 3 interrupt
    std::uint16_t maxPacket;
};

// The `descriptors` sysfs file of a full-speed device with one configuration and one interface.
std::vector<std::uint8_t> usbDescriptors(std::uint16_t vendor, std::uint16_t product,
                                         std::uint8_t deviceClass,
                                         const std::vector<UsbEndpoint> &endpoints);

// The module's interface: bulk OUT 0x02 and 0x06, bulk IN 0x81 and 0x85.
std::vector<UsbEndpoint> moduleEndpoints();

// The usbfs side of one device node.
class FakeUsbDevice {
public:
    FakeUsbDevice();
    // Fails the running test for what the host left (see leftBehind).
    ~FakeUsbDevice();
    FakeUsbDevice(const FakeUsbDevice &) = delete;
    FakeUsbDevice &operator=(const FakeUsbDevice &) = delete;

    UMockdevIoctlBase *handler() const { return m_handler; }

    // Called (on umockdev's thread, without the lock) with what every OUT transfer carried.
    std::function<void(std::uint8_t endpoint, const std::vector<std::uint8_t> &data)> onOut;

    // Data the device offers on an IN endpoint; one call is one transfer's worth (it ends
    // with a short packet), taken by as many IN transfers as it needs.
    void queueIn(std::uint8_t endpoint, const std::vector<std::uint8_t> &data);

    // While held, OUT transfers are not taken (the module NAKs them) until cancelled.
    void holdOut();
    // The endpoint stalls every transfer until the host clears the halt.
    void halt(std::uint8_t endpoint);

    // The next transfer on the endpoint ends with this (negative errno) status, as a bus
    // fault does.
    void failNext(std::uint8_t endpoint, int status);

    // The cable is pulled: transfers in flight end with ESHUTDOWN, later calls with ENODEV.
    void disconnect();

    // Everything the host sent on an OUT endpoint.
    std::vector<std::uint8_t> sent(std::uint8_t endpoint);
    bool claimed();
    // How many transfers the host has submitted on an endpoint.
    int submitted(std::uint8_t endpoint);
    // A kernel driver bound to the interface ("" for none): the claim has to take it over.
    void bindDriver(const std::string &name);
    std::string driver();
    // Waits until an IN transfer on `endpoint` is in flight.
    bool waitForPendingIn(std::uint8_t endpoint, std::chrono::milliseconds timeout);

    // What the host left, once every descriptor of the node was closed or `settle` passed
    // (a close reaches umockdev's thread a moment later): transfers in flight, the claim,
    // descriptors still open, and what a close left behind. Empty when all is clean.
    std::vector<std::string> leftBehind(std::chrono::milliseconds settle);

private:
    friend class UsbBed;
    struct Urb;
    static gboolean handleIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self);
    static void clientVanished(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self);
    bool ioctl(UMockdevIoctlClient *client);
    void forgetLocked(UMockdevIoctlClient *client);
    void serveLocked();
    void finishLocked(std::unique_ptr<Urb> urb, int status, std::size_t length);

    UMockdevIoctlBase *m_handler;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::uint8_t, std::deque<std::vector<std::uint8_t>>> m_in;
    std::map<std::uint8_t, std::vector<std::uint8_t>> m_out;
    std::map<std::uint8_t, int> m_submitted;
    std::map<std::uint8_t, bool> m_halted;
    std::map<std::uint8_t, int> m_failNext;
    bool m_holdOut = false;
    std::vector<std::unique_ptr<Urb>> m_pending;
    std::deque<std::unique_ptr<Urb>> m_done;
    UMockdevIoctlClient *m_blockedReap = nullptr;
    bool m_connected = true;
    // The descriptor that holds the interface, or none. The kernel gives a claim up when the
    // device goes and when the descriptor is closed; the fake notes the latter as left behind.
    UMockdevIoctlClient *m_claimer = nullptr;
    std::set<UMockdevIoctlClient *> m_clients; // the node's open descriptors (referenced)
    std::vector<std::string> m_closedWith;     // what closes left behind
    std::string m_node;                        // for the messages
    std::string m_driver;
    std::string m_unboundDriver; // what CONNECT binds again
};

// A card security module on the fake bus: takes a command's head on 0x02 and its body on
// 0x06, and answers through `answer` (empty: stays silent), head on 0x81, body on 0x85.
class FakeModule {
public:
    using Answer = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t> &)>;
    FakeModule(FakeUsbDevice &device, Answer answer);
    std::vector<std::vector<std::uint8_t>> commands();

private:
    void take(std::uint8_t endpoint, const std::vector<std::uint8_t> &data);
    FakeUsbDevice &m_device;
    Answer m_answer;
    std::mutex m_mutex;
    std::vector<std::uint8_t> m_head;
    std::vector<std::uint8_t> m_body;
    std::vector<std::vector<std::uint8_t>> m_commands;
};

// The umockdev testbed: sysfs, device nodes and uevents.
class UsbBed {
public:
    // From here on libusb's warnings and errors are collected (LIBUSB_DEBUG, unless set, asks
    // for warnings: libusb reads it when the code under test makes its context).
    UsbBed();
    // Fails the running test for every libusb message collected.
    ~UsbBed();
    UsbBed(const UsbBed &) = delete;
    UsbBed &operator=(const UsbBed &) = delete;

    // A root hub "usbN" (not a module: one interrupt endpoint).
    std::string addRootHub(int bus);
    // A device named like the kernel does ("1-2", "1-2.3") below `parent`; with `device`, its
    // node answers usbfs ioctls through it. Returns the sysfs path.
    std::string addDevice(const std::string &parent, const std::string &name, int bus, int address,
                          const std::vector<std::uint8_t> &descriptors, FakeUsbDevice *device);
    // The "remove" uevent, then the device's sysfs entry and node go.
    void remove(const std::string &syspath);
    // Path of the device node in the testbed's root (for chmod and the like).
    std::string nodeFile(int bus, int address) const;

    // A message of libusb's that the test expects, by a part of its text: it does not fail the
    // test, and the test fails if none came by the bed's end.
    void expectLibusbMessage(const std::string &fragment);
    // The warnings and errors libusb logged since the bed was made, taken.
    static std::vector<std::string> takeLibusbMessages();

private:
    UMockdevTestbed *m_bed;
};

} // namespace readerdesk::test
