// The USB link against usbfs as umockdev presents it: libusb enumerates sysfs, opens the device
// node, claims the interface and submits and reaps URBs; the fake device answers those ioctls.
#include "UsbTransport.h"
#include "Emulation.h"
#include "Eventually.h"
#include "UsbBed.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace moduledriver;
using namespace readerdesk::test;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Preamble, length (counting `content` and the checksum), content, checksum.
Bytes frame(const Bytes &content) {
    const std::size_t length = content.size() + 1;
    Bytes f = {0xAA, 0xAA, 0xAA, 0x96, 0x69};
    f.push_back(static_cast<std::uint8_t>(length >> 8));
    f.push_back(static_cast<std::uint8_t>(length & 0xff));
    for (const std::uint8_t b : content) {
        f.push_back(b);
    }
    std::uint8_t check = 0;
    for (std::size_t i = 5; i < f.size(); ++i) {
        check ^= f[i];
    }
    f.push_back(check);
    return f;
}

const Bytes kStatus = frame({0x11, 0xFF});

Bytes statusAnswer(std::uint8_t sw3) {
    return frame({0x00, 0x00, sw3});
}

std::vector<std::uint8_t> moduleDescriptors(std::uint16_t product = 0x0001) {
    return usbDescriptors(0x0400, product, 0, moduleEndpoints());
}

// A deadline no working test comes near (longer under an emulator).
const auto kLong = readerdesk::test::scaled(10s);

void sendCommand(Transport &t, const Bytes &command) {
    const auto deadline = Clock::now() + kLong;
    ASSERT_EQ(t.write(FramePart::Head, command.data(), 7, deadline), IoResult::Ok);
    ASSERT_EQ(t.write(FramePart::Body, command.data() + 7, command.size() - 7, deadline),
              IoResult::Ok);
}

// Reads `count` bytes of one part, asking for at most `piece` at a time.
IoResult readPart(Transport &t, FramePart part, std::size_t count, std::size_t piece, Bytes &out,
                  Clock::time_point deadline) {
    std::size_t have = 0;
    const std::size_t start = out.size();
    out.resize(start + count);
    while (have < count) {
        std::size_t got = 0;
        const IoResult r =
            t.read(part, out.data() + start + have, std::min(piece, count - have), got, deadline);
        if (r != IoResult::Ok) {
            out.resize(start + have);
            return r;
        }
        EXPECT_GT(got, 0u);
        have += got;
    }
    return IoResult::Ok;
}

// One whole answer: the head from its endpoint, then as much body as the head announces.
Bytes readAnswer(Transport &t, std::size_t headPiece = 7, std::size_t bodyPiece = 4096) {
    const auto deadline = Clock::now() + kLong;
    Bytes answer;
    EXPECT_EQ(readPart(t, FramePart::Head, 7, headPiece, answer, deadline), IoResult::Ok);
    if (answer.size() != 7) {
        return answer;
    }
    const std::size_t length = (std::size_t{answer[5]} << 8) | answer[6];
    EXPECT_EQ(readPart(t, FramePart::Body, length, bodyPiece, answer, deadline), IoResult::Ok);
    return answer;
}

class UsbTransportTest : public ::testing::Test {
protected:
    UsbBed bed;
    const std::string hub1 = bed.addRootHub(1);
};

TEST(UsbFrame, StatusCommandBytes) {
    // The frames the fake module is fed are built, not copied; pin the builder once.
    EXPECT_EQ(kStatus, (Bytes{0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x11, 0xFF, 0xED}));
    EXPECT_EQ(statusAnswer(0x90),
              (Bytes{0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x04, 0x00, 0x00, 0x90, 0x94}));
}

TEST_F(UsbTransportTest, ListsModulesInBusOrderAndIgnoresOtherDevices) {
    const std::string hub2 = bed.addRootHub(2);
    FakeUsbDevice m21, m110, m123, m19;
    // Added out of order, with addresses that do not follow the ports either. A hub, a device
    // with only two of the four endpoints and one whose 0x85 is an interrupt endpoint are not
    // modules.
    bed.addDevice(hub2, "2-1", 2, 2, moduleDescriptors(0x21), &m21);
    bed.addDevice(hub1, "1-10", 1, 3, moduleDescriptors(0x110), &m110);
    const std::string hub12 = bed.addDevice(
        hub1, "1-2", 1, 9, usbDescriptors(0x05e3, 0x0608, 9, {{0x81, 3, 1}}), nullptr);
    bed.addDevice(hub1, "1-4", 1, 4,
                  usbDescriptors(0x0400, 0x0099, 0, {{0x02, 2, 64}, {0x81, 2, 64}}), nullptr);
    bed.addDevice(hub1, "1-5", 1, 5,
                  usbDescriptors(0x0400, 0x0098, 0,
                                 {{0x02, 2, 64}, {0x06, 2, 64}, {0x81, 2, 64}, {0x85, 3, 64}}),
                  nullptr);
    bed.addDevice(hub12, "1-2.3", 1, 7, moduleDescriptors(0x123), &m123);
    bed.addDevice(hub1, "1-9", 1, 6, moduleDescriptors(0x19), &m19);

    struct Expected {
        int bus;
        const char *port;
        int product;
    };
    const Expected expected[] = {
        {1, "1-2.3", 0x123}, {1, "1-9", 0x19}, {1, "1-10", 0x110}, {2, "2-1", 0x21}};
    const std::vector<UsbModuleInfo> modules = listUsbModules();
    ASSERT_EQ(modules.size(), std::size(expected));
    for (std::size_t i = 0; i < modules.size(); ++i) {
        SCOPED_TRACE(expected[i].port);
        EXPECT_EQ(modules[i].busNumber, expected[i].bus);
        EXPECT_EQ(modules[i].portPath, expected[i].port);
        EXPECT_EQ(modules[i].vendorId, 0x0400);
        EXPECT_EQ(modules[i].productId, expected[i].product);
        EXPECT_TRUE(modules[i].accessible);

        // The factory counts the same way.
        auto transport = makeUsbTransport(static_cast<int>(i));
        ASSERT_TRUE(transport->open());
        EXPECT_EQ(transport->describe(), std::string("usb ") + expected[i].port);
    }
    EXPECT_FALSE(makeUsbTransport(static_cast<int>(std::size(expected)))->open());
}

TEST_F(UsbTransportTest, CarriesHeadAndBodyOnTheirOwnEndpoints) {
    FakeUsbDevice device;
    FakeModule module(device, [](const Bytes &) { return statusAnswer(0x90); });
    bed.addDevice(hub1, "1-2", 1, 2, moduleDescriptors(), &device);

    auto transport = makeUsbTransport(0);
    ASSERT_TRUE(transport->open());
    EXPECT_TRUE(transport->isOpen());
    EXPECT_TRUE(device.claimed());
    transport->discardInput();
    sendCommand(*transport, kStatus);
    EXPECT_EQ(device.sent(0x02), Bytes(kStatus.begin(), kStatus.begin() + 7));
    EXPECT_EQ(device.sent(0x06), Bytes(kStatus.begin() + 7, kStatus.end()));
    EXPECT_EQ(module.commands(), std::vector<Bytes>{kStatus});
    // A head read may ask for more than a head: the body is on the other endpoint.
    EXPECT_EQ(readAnswer(*transport, 64), statusAnswer(0x90));

    transport->close();
    EXPECT_FALSE(transport->isOpen());
    EXPECT_FALSE(device.claimed());
}

TEST_F(UsbTransportTest, LongAnswerComesWholeWhateverPiecesTheReaderAsksFor) {
    // A base message: SW1-SW3, text and photo lengths, 256 bytes of text, 1024 of photo.
    Bytes content = {0x00, 0x00, 0x90, 0x01, 0x00, 0x04, 0x00};
    for (int i = 0; i < 256 + 1024; ++i) {
        content.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    }
    const Bytes answer = frame(content);
    FakeUsbDevice device;
    FakeModule module(device, [&](const Bytes &) { return answer; });
    bed.addDevice(hub1, "1-2", 1, 2, moduleDescriptors(), &device);

    auto transport = makeUsbTransport(0);
    ASSERT_TRUE(transport->open());
    // Pieces smaller than a packet and than a head: what the module sent beyond the asked-for
    // bytes waits for the next read and is not lost.
    for (const std::size_t piece : {std::size_t{5}, std::size_t{100}, std::size_t{4096}}) {
        SCOPED_TRACE(piece);
        transport->discardInput();
        sendCommand(*transport, frame({0x30, 0x01}));
        EXPECT_EQ(readAnswer(*transport, std::min<std::size_t>(piece, 7), piece), answer);
    }
}

TEST_F(UsbTransportTest, SilentModuleTimesOutAndItsLateAnswerIsNotTakenForTheNext) {
    FakeUsbDevice device;
    int commands = 0;
    FakeModule module(device, [&](const Bytes &) {
        return ++commands == 1 ? Bytes{} : statusAnswer(0x90); // the first one goes unanswered
    });
    bed.addDevice(hub1, "1-2", 1, 2, moduleDescriptors(), &device);
    auto transport = makeUsbTransport(0);
    ASSERT_TRUE(transport->open());

    sendCommand(*transport, kStatus);
    const auto deadline = Clock::now() + 300ms;
    const int submitted = device.submitted(0x81);
    std::uint8_t buffer[64];
    std::size_t got = 1;
    EXPECT_EQ(transport->read(FramePart::Head, buffer, 7, got, deadline), IoResult::Timeout);
    // One transfer that waits for the whole time, not a loop of short ones.
    EXPECT_EQ(device.submitted(0x81), submitted + 1);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(Clock::now(), deadline);
    EXPECT_LT(Clock::now(), deadline + 5s);
    EXPECT_TRUE(transport->isOpen());

    // The module wakes up and answers the old command (0x91) after the station gave up.
    const Bytes late = statusAnswer(0x91);
    device.queueIn(0x81, Bytes(late.begin(), late.begin() + 7));
    device.queueIn(0x85, Bytes(late.begin() + 7, late.end()));
    transport->discardInput();
    sendCommand(*transport, kStatus);
    EXPECT_EQ(readAnswer(*transport), statusAnswer(0x90));
}

TEST_F(UsbTransportTest, ModuleThatTakesNoCommandTimesOutTheWrite) {
    FakeUsbDevice device;
    device.holdOut();
    bed.addDevice(hub1, "1-2", 1, 2, moduleDescriptors(), &device);
    auto transport = makeUsbTransport(0);
    ASSERT_TRUE(transport->open());

    const auto deadline = Clock::now() + 300ms;
    EXPECT_EQ(transport->write(FramePart::Head, kStatus.data(), 7, deadline), IoResult::Timeout);
    EXPECT_GE(Clock::now(), deadline);
    EXPECT_LT(Clock::now(), deadline + 5s);
    EXPECT_TRUE(transport->isOpen());
}

TEST_F(UsbTransportTest, StalledEndpointFailsOneCommandAndIsClearedForTheNext) {
    FakeUsbDevice device;
    int commands = 0;
    FakeModule module(device,
                      [&](const Bytes &) { return statusAnswer(++commands == 1 ? 0x91 : 0x90); });
    bed.addDevice(hub1, "1-2", 1, 2, moduleDescriptors(), &device);
    auto transport = makeUsbTransport(0);
    ASSERT_TRUE(transport->open());

    device.halt(0x81);
    sendCommand(*transport, kStatus);
    std::uint8_t buffer[64];
    std::size_t got = 0;
    EXPECT_EQ(transport->read(FramePart::Head, buffer, 7, got, Clock::now() + kLong),
              IoResult::Error);
    EXPECT_TRUE(transport->isOpen());

    // The first answer never came through; the next command gets its own.
    transport->discardInput();
    sendCommand(*transport, kStatus);
    EXPECT_EQ(readAnswer(*transport), statusAnswer(0x90));
}

TEST_F(UsbTransportTest, BusFaultClosesTheLinkAndTheModuleReopens) {
    // A protocol error is what a pipe shows while the cable is being pulled, before the
    // disconnect is seen: the link is given up, and if the module is in fact still there the
    // next open() finds it.
    FakeUsbDevice device;
    int commands = 0;
    FakeModule module(device,
                      [&](const Bytes &) { return statusAnswer(++commands == 1 ? 0x91 : 0x90); });
    bed.addDevice(hub1, "1-2", 1, 2, moduleDescriptors(), &device);
    auto transport = makeUsbTransport(0);
    ASSERT_TRUE(transport->open());

    device.failNext(0x85, -EPROTO);
    sendCommand(*transport, kStatus);
    Bytes answer;
    const auto deadline = Clock::now() + kLong;
    EXPECT_EQ(readPart(*transport, FramePart::Head, 7, 7, answer, deadline), IoResult::Ok);
    EXPECT_EQ(readPart(*transport, FramePart::Body, 4, 4, answer, deadline), IoResult::Gone);
    EXPECT_FALSE(transport->isOpen());

    // The rest of the first answer is still in the module; the reopened link drops it.
    ASSERT_TRUE(transport->open());
    transport->discardInput();
    sendCommand(*transport, kStatus);
    EXPECT_EQ(readAnswer(*transport), statusAnswer(0x90));
}

TEST_F(UsbTransportTest, TwoModulesWorkAtOnceFromTwoThreads) {
    FakeUsbDevice first, second;
    FakeModule firstModule(first, [](const Bytes &) { return statusAnswer(0x90); });
    FakeModule secondModule(second, [](const Bytes &) { return statusAnswer(0x9F); });
    bed.addDevice(hub1, "1-2", 1, 2, moduleDescriptors(), &first);
    bed.addDevice(hub1, "1-3", 1, 3, moduleDescriptors(), &second);

    // Both threads start together, so the first use of libusb happens in both at once.
    std::mutex mutex;
    std::condition_variable go;
    bool started = false;
    const auto run = [&](int ordinal, std::uint8_t sw3) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            go.wait(lock, [&] { return started; });
        }
        auto transport = makeUsbTransport(ordinal);
        ASSERT_TRUE(transport->open());
        for (int i = 0; i < 20; ++i) {
            transport->discardInput();
            sendCommand(*transport, kStatus);
            ASSERT_EQ(readAnswer(*transport), statusAnswer(sw3));
        }
    };
    std::thread a(run, 0, 0x90);
    std::thread b(run, 1, 0x9F);
    {
        std::lock_guard<std::mutex> lock(mutex);
        started = true;
    }
    go.notify_all();
    a.join();
    b.join();
    EXPECT_EQ(firstModule.commands().size(), 20u);
    EXPECT_EQ(secondModule.commands().size(), 20u);
}

TEST_F(UsbTransportTest, UnpluggedModuleIsGoneAndFoundAgainAtItsPort) {
    auto first = std::make_unique<FakeUsbDevice>();
    FakeModule firstModule(*first, [](const Bytes &) { return Bytes{}; });
    const std::string place = bed.addDevice(hub1, "1-2", 1, 2, moduleDescriptors(), first.get());
    auto transport = makeUsbTransport(0);
    ASSERT_TRUE(transport->open());

    // Pulled while the station waits for an answer.
    std::thread pull([&] {
        ASSERT_TRUE(first->waitForPendingIn(0x81, kLong));
        first->disconnect();
        bed.remove(place);
    });
    sendCommand(*transport, kStatus);
    const auto deadline = Clock::now() + kLong;
    std::uint8_t buffer[64];
    std::size_t got = 0;
    EXPECT_EQ(transport->read(FramePart::Head, buffer, 7, got, deadline), IoResult::Gone);
    EXPECT_LT(Clock::now(), deadline);
    pull.join();
    EXPECT_FALSE(transport->isOpen());
    EXPECT_FALSE(transport->open());

    // Another module plugged in elsewhere is not taken for it.
    FakeUsbDevice other;
    FakeModule otherModule(other, [](const Bytes &) { return statusAnswer(0x90); });
    bed.addDevice(hub1, "1-3", 1, 3, moduleDescriptors(), &other);
    // libusb sees hotplug events on its own thread.
    RD_EVENTUALLY_EQ(listUsbModules().size(), 1u, 10s);
    EXPECT_FALSE(transport->open());

    // Back at its port, under a new address as the kernel gives it.
    FakeUsbDevice second;
    FakeModule secondModule(second, [](const Bytes &) { return statusAnswer(0x90); });
    const std::string again = bed.addDevice(hub1, "1-2", 1, 4, moduleDescriptors(), &second);
    RD_EVENTUALLY_TRUE(transport->open(), 10s);
    EXPECT_EQ(transport->describe(), "usb 1-2");
    sendCommand(*transport, kStatus);
    EXPECT_EQ(readAnswer(*transport), statusAnswer(0x90));
    EXPECT_EQ(second.sent(0x02).size(), 7u);
    EXPECT_TRUE(other.sent(0x02).empty());

    // Pulled between commands: the next write says so.
    second.disconnect();
    bed.remove(again);
    EXPECT_EQ(transport->write(FramePart::Head, kStatus.data(), 7, Clock::now() + kLong),
              IoResult::Gone);
    EXPECT_FALSE(transport->isOpen());
}

TEST_F(UsbTransportTest, TakesTheInterfaceFromAKernelDriverAndGivesItBack) {
    FakeUsbDevice device;
    FakeModule module(device, [](const Bytes &) { return statusAnswer(0x90); });
    device.bindDriver("usbhid");
    bed.addDevice(hub1, "1-2", 1, 2, moduleDescriptors(), &device);

    auto transport = makeUsbTransport(0);
    ASSERT_TRUE(transport->open());
    EXPECT_EQ(device.driver(), "");
    EXPECT_TRUE(device.claimed());
    sendCommand(*transport, kStatus);
    EXPECT_EQ(readAnswer(*transport), statusAnswer(0x90));
    transport->close();
    EXPECT_EQ(device.driver(), "usbhid");
}

// Drops, for this thread, the capabilities that let root open any file, so that the node's
// mode decides as it does for a desktop user. False when that cannot be done.
bool actAsUnprivileged() {
    if (geteuid() != 0) {
        return true;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    data[0].effective &=
        ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    return syscall(SYS_capset, &header, data) == 0;
}

TEST_F(UsbTransportTest, ModuleWithoutAccessIsListedAsSuchAndDoesNotOpen) {
    FakeUsbDevice allowed, denied;
    bed.addDevice(hub1, "1-2", 1, 2, moduleDescriptors(0x12), &allowed);
    bed.addDevice(hub1, "1-3", 1, 3, moduleDescriptors(0x13), &denied);
    const std::string node = bed.nodeFile(1, 3);
    if (!actAsUnprivileged()) {
        GTEST_SKIP() << "running as root and cannot drop CAP_DAC_OVERRIDE: no way to be denied";
    }
    ASSERT_EQ(chmod(node.c_str(), 0), 0); // as without a rule granting it
    // libusb says why, as an error, at each refused open.
    bed.expectLibusbMessage("couldn't open USB device /dev/bus/usb/001/003, errno=13");
    bed.expectLibusbMessage("libusb requires write access to USB device nodes");

    const std::vector<UsbModuleInfo> modules = listUsbModules();
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_TRUE(modules[0].accessible);
    EXPECT_EQ(modules[1].portPath, "1-3");
    EXPECT_EQ(modules[1].productId, 0x13); // still told apart, for the message
    EXPECT_FALSE(modules[1].accessible);
    EXPECT_FALSE(makeUsbTransport(1)->open());
    EXPECT_TRUE(makeUsbTransport(0)->open());

    // Once a rule grants access, the same module opens.
    ASSERT_EQ(chmod(node.c_str(), 0666), 0);
    EXPECT_TRUE(listUsbModules().at(1).accessible);
    EXPECT_TRUE(makeUsbTransport(1)->open());
}

} // namespace
