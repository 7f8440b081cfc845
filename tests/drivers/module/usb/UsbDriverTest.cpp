// The driver's entries end to end over USB: ports 1001 and 1002 are the first and second
// USB modules in bus order; libusb talks to usbfs as umockdev presents it, and the fake
// device's module answers with the simulated module's protocol logic (the deck's cards, its
// state and its faults). The shared cases (DriverCases.h) run here as over the serial line,
// and the same card bytes must come through. As the other USB tests, each case wants a
// process of its own (ctest runs them so): libusb's context outlives a testbed and keeps
// what it saw of the earlier one.
#include "DriverCases.h"
#include "Emulation.h"
#include "Eventually.h"
#include "UsbBed.h"
#include "UsbTransport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace readerdesk::test::driver;
using readerdesk::test::FakeModule;
using readerdesk::test::FakeUsbDevice;
using readerdesk::test::UsbBed;
using namespace std::chrono_literals;

// A deadline no working test comes near (longer under an emulator).
const auto kLong = readerdesk::test::scaled(10s);

struct UsbRig {
    static constexpr bool kByteStream = false;
    bool start(std::string &) {
        std::ofstream(cwd() + "/ports") << "1001 usb\n1002 usb\n";
        setenv("READERDESK_PORTS_FILE", (cwd() + "/ports").c_str(), 1);
        plugIn(2);
        return true;
    }
    SimModule &sim() { return module; }

    // The module plugged in at port 2 of bus 1 (always the same port: a replugged module is
    // looked for where it was), under the address the kernel gives it this time.
    void plugIn(int address) {
        devices.push_back(std::make_unique<FakeUsbDevice>());
        modules.push_back(std::make_unique<FakeModule>(
            *devices.back(), [this](const Bytes &command) { return module.answer(command); }));
        place = bed.addDevice(hub1, "1-2", 1, address,
                              readerdesk::test::usbDescriptors(0x0400, 0x0001, 0,
                                                               readerdesk::test::moduleEndpoints()),
                              devices.back().get());
    }
    void pullOut() {
        devices.back()->disconnect();
        bed.remove(place);
    }

    UsbBed bed;
    const std::string hub1 = bed.addRootHub(1);
    SimModule module{cwd() + "/unused-pty"};             // never started: only its answers are used
    std::vector<std::unique_ptr<FakeUsbDevice>> devices; // unplugged ones stay until the end
    std::vector<std::unique_ptr<FakeModule>> modules;
    std::string place;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Usb, DriverCases, UsbRig);

class UsbDriverTest : public DriverCases<UsbRig> {};

TEST_F(UsbDriverTest, OneModuleIsOnePort) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    EXPECT_EQ(SDT_OpenPort(kPort + 1), SDTM_NO_DEVICE);
    expectCardRead(card);
}

TEST_F(UsbDriverTest, ModuleUnpluggedMidReadIsFoundAgainAtItsPortWithoutReopening) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    ASSERT_EQ(find(), SDTM_FOUND);
    ASSERT_EQ(select(), SDTM_OK);
    // The head and part of the blocks come; the cable is pulled while the station waits for
    // the rest.
    rig.module.addFault(Fault::Truncated, 0x30, 0x10, 1);
    FakeUsbDevice &first = *rig.devices.back();
    std::thread pull([&] {
        // The transfer that waits for the rest of the body.
        ASSERT_TRUE(first.waitForPendingIn(0x85, kLong));
        rig.pullOut();
    });
    Read read;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(read(), SDTM_GONE);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s); // not the read's deadline
    pull.join();
    EXPECT_EQ(read.textLength, 0);
    EXPECT_EQ(read.fingerprintLength, 0);
    EXPECT_EQ(find(), SDTM_NO_DEVICE); // still unplugged

    // Back at the same port under a new address, with another card on it.
    rig.plugIn(5);
    // libusb sees the hotplug event on its own thread; once it lists the module, the very
    // next command must find it.
    RD_EVENTUALLY_EQ(moduledriver::listUsbModules().size(), 1u, 10s);
    std::string error;
    ASSERT_TRUE(rig.module.placeCardFile(deckCardPath("permit-hong-kong"), error)) << error;
    expectCardRead(readFile(deckCardPath("permit-hong-kong")));
    EXPECT_EQ(rig.module.commands(0x11, 0xFF), 1); // found again without a new SDT_OpenPort
    EXPECT_EQ(rig.devices.back()->sent(0x02).size() % 7, 0u);
    EXPECT_FALSE(rig.devices.back()->sent(0x02).empty());
}

// Output (stdout and stderr) and exit status of readerdesk-reader with one argument, started
// without a shell so that only the tool runs under the test's preload.
struct ToolRun {
    std::string output;
    int status = -1;
};
ToolRun runReader(const char *argument) {
    ToolRun r;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return r;
    const pid_t pid = readerdesk::test::spawnProgram(READERDESK_READER, {argument}, fds[1]);
    close(fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        r.output.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

TEST_F(UsbDriverTest, ReaderToolListsTheUsbModuleWithItsNumber) {
    // The tool is a process of its own; the testbed's device node answers it as it answers
    // this process.
    const ToolRun r = runReader("list");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("ports: " + cwd() + "/ports"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" 1001  usb module 1 (bus 1 port 1-2, 0400:0001): module answers, "
                            "number 05.01-00012345-0123456789-0987654321"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(" 1002  usb module 2: no USB module there"), std::string::npos)
        << r.output;
}

} // namespace
