// The driver's entries against the simulated module over a pty: the shared cases
// (DriverCases.h), and what only a serial line has: ports that do not open, a late answer in
// pieces at the open, the start-up scan, a line that floods, the ports file and what it may
// name, the line kept exclusive and put back as it was, the unplugged module found again,
// and one port shared by two threads.
#include "Deadline.h"
#include "DriverCases.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace readerdesk::test::driver;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSilentPort = 1002, kMissingPort = 1003, kUnknownPort = 1010;

// Each case runs in its own process and working directory: the driver reads this ports
// file at its first call.
struct SerialRig {
    static constexpr bool kByteStream = true;
    bool start(std::string &error) {
        const std::string dir = cwd();
        std::ofstream ports(dir + "/ports");
        ports << "# the test's module, a silent one, and a line that is not there\n"
              << kPort << " " << module.linkPath() << "\n"
              << kSilentPort << " " << silent.linkPath() << "  9600\n"
              << kMissingPort << " " << dir << "/no-such-tty\n";
        ports.close();
        setenv("READERDESK_PORTS_FILE", (dir + "/ports").c_str(), 1);
        if (!module.start(error) || !silent.start(error))
            return false;
        silent.addFault(Fault::Silence);
        return true;
    }
    SimModule &sim() { return module; }
    SimModule module{cwd() + "/module"};
    SimModule silent{cwd() + "/silent"};
};

INSTANTIATE_TYPED_TEST_SUITE_P(Serial, DriverCases, SerialRig);

class SerialDriverTest : public DriverCases<SerialRig> {
protected:
    SimModule &module = rig.module;
    SimModule &silent = rig.silent;
};

TEST_F(SerialDriverTest, PortsThatDoNotOpen) {
    EXPECT_EQ(find(), SDTM_PORT_NOT_OPEN);
    EXPECT_EQ(SDT_OpenPort(kUnknownPort), SDTM_PORT_UNKNOWN);
    EXPECT_EQ(find(kUnknownPort), SDTM_PORT_UNKNOWN);
    EXPECT_EQ(SDT_OpenPort(kMissingPort), SDTM_NO_DEVICE);
    EXPECT_EQ(SDT_OpenPort(kSilentPort), SDTM_TIMEOUT);
    EXPECT_EQ(silent.commands(0x11, 0xFF), 1);
    EXPECT_EQ(find(kSilentPort), SDTM_PORT_NOT_OPEN);
    // A module that answers its status with a failure is not open either.
    module.addFault(Fault::Sw3, 0x11, 0xFF, 1, 0x60);
    EXPECT_EQ(SDT_OpenPort(kPort), 0x60);
    EXPECT_EQ(find(), SDTM_PORT_NOT_OPEN);
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);

    Read read;
    EXPECT_EQ(SDT_ReadBaseFPMsg(kPort, nullptr, &read.textLength, read.photo.data(),
                                &read.photoLength, read.fingerprint.data(), &read.fingerprintLength,
                                1),
              SDTM_BAD_ARGUMENT);
    EXPECT_EQ(SDT_ReadBaseFPMsg(kPort, read.text.data(), &read.textLength, read.photo.data(),
                                &read.photoLength, nullptr, &read.fingerprintLength, 1),
              SDTM_BAD_ARGUMENT);
    EXPECT_EQ(SDT_GetSAMIDToStr(kPort, nullptr, 1), SDTM_BAD_ARGUMENT);
}

// A status answer that starts 150 ms late and comes in two pieces 50 ms apart, as through an
// adapter with a raised latency timer: the module is found, at the first open and later.
TEST_F(SerialDriverTest, AStatusAnswerLateAndInPiecesOpensThePort) {
    module.addFault(Fault::Late, 0x11, 0xFF, 2);
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    EXPECT_EQ(SDT_ClosePort(kPort), SDTM_OK);
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    expectCardRead(card);
}

// The start-up scan of 1001..1016: the silent line is asked once, at the first open, and the
// later opens of the scan take the probe's answer; after the scan's freshness a port is
// asked again.
TEST_F(SerialDriverTest, TheScanAsksEachSilentLineOnce) {
    for (int port = 1001; port <= 1016; ++port)
        SDT_OpenPort(port);
    EXPECT_EQ(silent.commands(0x11, 0xFF), 1);
    EXPECT_EQ(module.commands(0x11, 0xFF), 1); // the port asked first stays open
    EXPECT_EQ(SDT_OpenPort(kSilentPort), SDTM_TIMEOUT);
    EXPECT_EQ(silent.commands(0x11, 0xFF), 2); // a result is taken once
}

// A line that sends bytes without a preamble, without end: the command ends at its deadline
// (1 s), not when the line stops (a minute), and the next command works.
TEST_F(SerialDriverTest, ALineThatFloodsEndsAtTheCommandsDeadline) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    module.addFault(Fault::Flood, 0x20, 0x01, 1);
    const auto started = Clock::now();
    EXPECT_EQ(find(), SDTM_TIMEOUT);
    EXPECT_LT(Clock::now() - started, 20s);
    expectCardRead(card);
}

// While the port is open the line is ours (a second open is refused); once it is closed,
// the line has the settings it had before.
TEST_F(SerialDriverTest, TheLineIsExclusiveWhileOpenAndPutBackAfter) {
    const int other = ::open(module.linkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(other, &before), 0);
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    termios during{};
    ASSERT_EQ(tcgetattr(other, &during), 0);
    EXPECT_EQ(cfgetispeed(&during), B115200);
    if (geteuid() != 0) { // root may open an exclusive line all the same
        const int third = ::open(module.linkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_LT(third, 0);
        EXPECT_EQ(errno, EBUSY);
        if (third >= 0)
            ::close(third);
    }
    unsigned char manage[4];
    ASSERT_EQ(SDT_StartFindIDCard(kPort, manage, 1), SDTM_FOUND);
    EXPECT_EQ(SDT_ClosePort(kPort), SDTM_OK);
    termios after{};
    ASSERT_EQ(tcgetattr(other, &after), 0);
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    ::close(other);
}

TEST_F(SerialDriverTest, AModuleUnpluggedMidReadIsFoundAgainWithoutReopening) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    ASSERT_EQ(find(), SDTM_FOUND);
    ASSERT_EQ(select(), SDTM_OK);
    module.addFault(Fault::SlowBytes, 0x30, 0x10, 1);
    Read read;
    auto reading = std::async(std::launch::async, [&] { return read(); });
    // Unplugged while the answer dribbles in.
    readerdesk::test::Deadline dribbled(std::chrono::seconds(10),
                                        "200 bytes of the slow answer on the line");
    while (module.bytesSent() < 200 && !dribbled.passed())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    module.unplug();
    EXPECT_EQ(reading.get(), SDTM_GONE);
    EXPECT_EQ(read.textLength, 0);
    EXPECT_EQ(find(), SDTM_NO_DEVICE); // still unplugged: the path is gone

    std::string error;
    ASSERT_TRUE(module.replug(error)) << error;
    ASSERT_TRUE(module.placeCardFile(deckCardPath("permit-hong-kong"), error)) << error;
    expectCardRead(readFile(deckCardPath("permit-hong-kong")));
    EXPECT_EQ(module.commands(0x11, 0xFF), 1); // found again without a new open
}

TEST_F(SerialDriverTest, OnePortSharedByTwoThreadsKeepsItsFramesWhole) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    module.liftCard();
    auto poll = [] {
        int wrong = 0;
        for (int i = 0; i < 100; ++i)
            wrong += find() != 0x80;
        return wrong;
    };
    auto other = std::async(std::launch::async, poll);
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(other.get(), 0);
    EXPECT_EQ(module.badFrames(), 0);
}

// The ...ToFile entries write card data for the owner only, and never through a link.
TEST_F(SerialDriverTest, FilesAreTheOwnersAndNoLinkIsFollowed) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    ASSERT_EQ(symlink("elsewhere", "linked.bin"), 0);
    std::ofstream("open.bin") << "old";
    ASSERT_EQ(chmod("open.bin", 0644), 0);
    const mode_t mask = umask(0);
    int tl = 0, pl = 0;
    ASSERT_EQ(find(), SDTM_FOUND);
    ASSERT_EQ(select(), SDTM_OK);
    EXPECT_EQ(SDT_ReadBaseMsgToFile(kPort, "open.bin", &tl, "new.bin", &pl, 1), SDTM_OK);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat("open.bin", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 256);
    ASSERT_EQ(stat("new.bin", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string error;
    ASSERT_TRUE(module.placeCardFile(deckCardPath("resident-two-fingers"), error)) << error;
    ASSERT_EQ(find(), SDTM_FOUND);
    ASSERT_EQ(select(), SDTM_OK);
    EXPECT_EQ(SDT_ReadBaseMsgToFile(kPort, "linked.bin", &tl, "new.bin", &pl, 1), SDTM_FILE_FAILED);
    EXPECT_NE(access("elsewhere", F_OK), 0); // nothing was written where the link points
}

} // namespace
