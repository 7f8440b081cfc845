// The driver's entries end to end over USB: no ports file, so port 1001 is the first USB
// module in bus order; libusb talks to usbfs as umockdev presents it, and the fake device's
// module answers with the simulated module's protocol logic (the deck's cards, its state and
// its faults). The same card bytes as over the serial line must come through. As the other
// USB tests, each case wants a process of its own (ctest runs them so): libusb's context
// outlives a testbed and keeps what it saw of the earlier one.
#include "SdtModuleDriver.h"
#include "SimModule.h"
#include "UsbBed.h"
#include "UsbTransport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using moduledriver::sim::Fault;
using moduledriver::sim::SimModule;
using readerdesk::test::FakeModule;
using readerdesk::test::FakeUsbDevice;
using readerdesk::test::UsbBed;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr int kPort = 1001; // the first USB module in the default table
constexpr auto kLong = 10s; // a deadline no working test comes near

std::string cwd() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

Bytes readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string deckCard(const char *id) {
    return std::string(MODULEDRIVER_DECK_DIR) + "/" + id + ".card";
}

// Buffers of exactly the station's sizes, so that an overrun is an ASan error.
struct Read {
    Bytes text = Bytes(256), photo = Bytes(1024), fingerprint = Bytes(1024);
    int textLength = -1, photoLength = -1, fingerprintLength = -1;
    int operator()() {
        return SDT_ReadBaseFPMsg(kPort, text.data(), &textLength, photo.data(), &photoLength,
                                 fingerprint.data(), &fingerprintLength, 1);
    }
};

int find() {
    Bytes manage(4);
    return SDT_StartFindIDCard(kPort, manage.data(), 1);
}
int select() {
    Bytes manage(8);
    return SDT_SelectIDCard(kPort, manage.data(), 1);
}

template <typename F>
bool eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + kLong;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class UsbDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No ports file: the default table, read at the driver's first call.
        setenv("READERDESK_PORTS_FILE", (cwd() + "/no-ports-file").c_str(), 1);
        plugIn(2);
        std::string error;
        ASSERT_TRUE(sim.placeCardFile(deckCard("resident-two-fingers"), error)) << error;
        card = readFile(deckCard("resident-two-fingers"));
        ASSERT_EQ(card.size(), 256u + 1024u + 1024u);
    }
    void TearDown() override { SDT_ClosePort(kPort); }

    // The module plugged in at port 2 of bus 1 (always the same port: a replugged module is
    // looked for where it was), under the address the kernel gives it this time.
    void plugIn(int address) {
        devices.push_back(std::make_unique<FakeUsbDevice>());
        modules.push_back(std::make_unique<FakeModule>(
            *devices.back(), [this](const Bytes &command) { return sim.answer(command); }));
        place = bed.addDevice(hub1, "1-2", 1, address,
                              readerdesk::test::usbDescriptors(0x0400, 0x0001, 0,
                                                               readerdesk::test::moduleEndpoints()),
                              devices.back().get());
    }
    void pullOut() {
        devices.back()->disconnect();
        bed.remove(place);
    }

    void expectCardRead(const Bytes &expected) {
        ASSERT_EQ(find(), SDTM_FOUND);
        ASSERT_EQ(select(), SDTM_OK);
        Read read;
        ASSERT_EQ(read(), SDTM_OK);
        EXPECT_EQ(read.textLength, 256);
        EXPECT_EQ(read.photoLength, 1024);
        ASSERT_EQ(read.fingerprintLength, static_cast<int>(expected.size()) - 1280);
        EXPECT_TRUE(std::equal(read.text.begin(), read.text.end(), expected.begin()));
        EXPECT_TRUE(std::equal(read.photo.begin(), read.photo.end(), expected.begin() + 256));
        EXPECT_TRUE(std::equal(read.fingerprint.begin(),
                               read.fingerprint.begin() + read.fingerprintLength,
                               expected.begin() + 1280));
    }

    UsbBed bed;
    const std::string hub1 = bed.addRootHub(1);
    SimModule sim{cwd() + "/unused-pty"};                // never started: only its answers are used
    std::vector<std::unique_ptr<FakeUsbDevice>> devices; // unplugged ones stay until the end
    std::vector<std::unique_ptr<FakeModule>> modules;
    std::string place;
    Bytes card;
};

TEST_F(UsbDriverTest, ReadsADeckCardWithItsFingerprintsOnTheFirstUsbPort) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    EXPECT_EQ(SDT_OpenPort(kPort + 1), SDTM_NO_DEVICE); // one module, one port
    expectCardRead(card);
    EXPECT_EQ(find(), 0x80); // read once per placement, as over the serial line

    char samId[SDTM_SAM_ID_SIZE];
    EXPECT_EQ(SDT_GetSAMIDToStr(kPort, samId, 1), SDTM_OK);
    EXPECT_STREQ(samId, "05.01-00012345-0123456789-0987654321");

    // A card without fingerprint data: an empty block, not stale bytes.
    std::string error;
    ASSERT_TRUE(sim.placeCardFile(deckCard("resident-no-fingerprint"), error)) << error;
    expectCardRead(readFile(deckCard("resident-no-fingerprint")));
    EXPECT_EQ(sim.commands(0x11, 0xFF), 1); // the status at open, once
    EXPECT_EQ(sim.badFrames(), 0);          // every command arrived whole
}

TEST_F(UsbDriverTest, StatusesAndFaultsOfFindSelectAndReadAndTheNextReadWorks) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    enum Step { Find, Select, ReadStep };
    struct Case {
        const char *what;
        Fault fault;
        Step step;
        int expected;
        unsigned char sw3 = 0;
    };
    const Case cases[] = {
        {"no card", Fault::NoCard, Find, 0x80},
        {"select fails", Fault::SelectFails, Select, 0x81},
        {"read fails", Fault::ReadFails, ReadStep, 0x41},
        {"module not authorised", Fault::Sw3, Find, 0x66, 0x66},
        {"information check failed", Fault::Sw3, ReadStep, 0x33, 0x33},
        {"bad checksum", Fault::BadChecksum, ReadStep, SDTM_BAD_FRAME},
        {"bad length", Fault::BadLength, Select, SDTM_BAD_FRAME},
        {"300-byte text block", Fault::OversizeBlock, ReadStep, SDTM_BAD_FRAME},
        {"silence", Fault::Silence, Find, SDTM_TIMEOUT},
        {"answer cut off in the blocks", Fault::Truncated, ReadStep, SDTM_TIMEOUT},
    };
    const unsigned char command[] = {0x20, 0x20, 0x30};
    const unsigned char para[] = {0x01, 0x02, 0x10};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        ASSERT_TRUE(sim.placeCardFile(deckCard("resident-one-finger"), error)) << error;
        sim.addFault(c.fault, command[c.step], para[c.step], 1, c.sw3);
        int result = find();
        if (c.step != Find) {
            ASSERT_EQ(result, SDTM_FOUND);
            result = select();
        }
        Read read;
        if (c.step == ReadStep) {
            ASSERT_EQ(result, SDTM_OK);
            result = read();
        }
        EXPECT_EQ(result, c.expected);
        if (c.step == ReadStep) {
            EXPECT_EQ(read.textLength, 0);
            EXPECT_EQ(read.photoLength, 0);
            EXPECT_EQ(read.fingerprintLength, 0);
        }
        // The port stays usable: nothing of the failed answer is taken for the next one.
        ASSERT_TRUE(sim.placeCardFile(deckCard("resident-two-fingers"), error)) << error;
        expectCardRead(card);
    }
}

TEST_F(UsbDriverTest, ModuleUnpluggedMidReadIsFoundAgainAtItsPortWithoutReopening) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    ASSERT_EQ(find(), SDTM_FOUND);
    ASSERT_EQ(select(), SDTM_OK);
    // The head and part of the blocks come; the cable is pulled while the station waits for
    // the rest.
    sim.addFault(Fault::Truncated, 0x30, 0x10, 1);
    FakeUsbDevice &first = *devices.back();
    std::thread pull([&] {
        // The transfer that waits for the rest of the body.
        ASSERT_TRUE(first.waitForPendingIn(0x85, kLong));
        pullOut();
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
    plugIn(5);
    // libusb sees the hotplug event on its own thread; once it lists the module, the very
    // next command must find it.
    ASSERT_TRUE(eventually([] { return moduledriver::listUsbModules().size() == 1; }));
    std::string error;
    ASSERT_TRUE(sim.placeCardFile(deckCard("permit-hong-kong"), error)) << error;
    expectCardRead(readFile(deckCard("permit-hong-kong")));
    EXPECT_EQ(sim.commands(0x11, 0xFF), 1); // found again without a new SDT_OpenPort
    EXPECT_EQ(devices.back()->sent(0x02).size() % 7, 0u);
    EXPECT_FALSE(devices.back()->sent(0x02).empty());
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    char *argv[] = {const_cast<char *>(READERDESK_READER), const_cast<char *>(argument), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, READERDESK_READER, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        r.output.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

TEST_F(UsbDriverTest, ReaderToolListsTheUsbModuleWithItsNumber) {
    // The tool is a process of its own; the testbed's device node answers it as it answers
    // this process.
    const ToolRun r = runReader("list");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("ports: the default table (no ports file)"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(" 1001  usb module 1 (bus 1 port 1-2, 0400:0001): module answers, "
                            "number 05.01-00012345-0123456789-0987654321"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("1002"), std::string::npos) << r.output;
}

} // namespace
