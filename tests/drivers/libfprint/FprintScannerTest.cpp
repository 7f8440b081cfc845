// The adapter's LIVESCAN_* entries against libfprint's own virtual image device: what the
// station gets before, while and after a print arrives, and when the device fails or goes.
#include "Emulation.h"
#include "VirtualImageSensor.h"

#include "LivescanFprint.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::vector<unsigned char> stationFrame(int *result = nullptr) {
    std::vector<unsigned char> frame(FPRCAP_IMAGE_SIZE, 0);
    LIVESCAN_BeginCapture(0);
    const int rc = LIVESCAN_GetFPRawData(0, frame.data());
    LIVESCAN_EndCapture(0);
    if (result)
        *result = rc;
    return frame;
}

bool blank(const std::vector<unsigned char> &frame) {
    return std::all_of(frame.begin(), frame.end(),
                       [](unsigned char v) { return v == FPRCAP_EMPTY_GREY; });
}

// Asks for a frame every 20 ms until `done` holds for one, at most `ms`.
bool waitForFrame(const std::function<bool(const std::vector<unsigned char> &, int)> &done,
                  int ms) {
    const auto deadline = Clock::now() + readerdesk::test::scaled(milliseconds(ms));
    while (Clock::now() < deadline) {
        int rc = 0;
        const auto frame = stationFrame(&rc);
        if (done(frame, rc))
            return true;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
}

bool waitForImage(int ms) {
    return waitForFrame([](const auto &frame, int) { return !blank(frame); }, ms);
}

std::string errorInfo(int code) {
    char text[FPRCAP_ERROR_INFO_SIZE] = {};
    LIVESCAN_GetErrorInfo(code, text);
    return text;
}

// Names of the process's threads.
std::vector<std::string> threads() {
    std::vector<std::string> names;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (const dirent *e = readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The threads once they keep still: a thread that pthread_join has seen end leaves
// /proc/self/task a moment later (under qemu-user, the emulator's own host thread stays a
// good while after the guest's join returns).
std::vector<std::string> threadsAtRest() {
    std::vector<std::string> last = threads();
    const auto deadline = Clock::now() + readerdesk::test::scaled(milliseconds(2000));
    for (;;) {
        std::this_thread::sleep_for(milliseconds(50));
        std::vector<std::string> now = threads();
        if (now == last || Clock::now() > deadline)
            return now;
        last = std::move(now);
    }
}

// Where in `print` the frame was cut from: the offset at which every frame pixel over the
// print equals the print's (the frame may reach past the print's edges, where it is padded);
// false when there is none (the frame was scaled, or is not this print).
bool cutFrom(const std::vector<unsigned char> &frame, const SensorPrint &print, int &dx, int &dy) {
    for (dy = -FPRCAP_HEIGHT / 4; dy <= print.height - FPRCAP_HEIGHT * 3 / 4; ++dy)
        for (dx = -FPRCAP_WIDTH / 4; dx <= print.width - FPRCAP_WIDTH * 3 / 4; ++dx) {
            bool same = true;
            for (int y = std::max(0, -dy);
                 same && y < std::min(int(FPRCAP_HEIGHT), print.height - dy); y += 7)
                for (int x = std::max(0, -dx);
                     same && x < std::min(int(FPRCAP_WIDTH), print.width - dx); x += 3)
                    same = frame[std::size_t(y) * FPRCAP_WIDTH + x] == print.at(x + dx, y + dy);
            if (same)
                return true;
        }
    return false;
}

class FprintScannerTest : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("READERDESK_FPRINT_DEVICE"); }
    void TearDown() override {
        LIVESCAN_Close();
        unsetenv("READERDESK_FPRINT_DEVICE");
        unsetenv("FP_VIRTUAL_DEVICE");
    }
    void open(VirtualImageSensor &sensor) {
        ASSERT_EQ(LIVESCAN_Init(), FPRCAP_OK) << errorInfo(FPRCAP_ERR_NO_DEVICE);
        std::string error;
        ASSERT_TRUE(sensor.connect(error)) << error;
    }
};

TEST_F(FprintScannerTest, InitFailsWithAMessageWithoutAnImageDevice) {
    // No device at all.
    EXPECT_EQ(LIVESCAN_Init(), FPRCAP_ERR_NO_DEVICE);
    EXPECT_EQ(errorInfo(FPRCAP_ERR_NO_DEVICE), "no fingerprint scanner found"); // said once
    int rc = 0;
    stationFrame(&rc);
    EXPECT_EQ(rc, FPRCAP_ERR_NOT_OPEN);

    // libfprint's virtual device matches prints itself and hands out no image: named as
    // unsupported, whether it is the only device or asked for by its driver id.
    char socketDir[] = "/tmp/readerdesk-fprint-XXXXXX";
    ASSERT_NE(mkdtemp(socketDir), nullptr);
    const std::string matchOnly = std::string(socketDir) + "/virtual-device";
    setenv("FP_VIRTUAL_DEVICE", matchOnly.c_str(), 1);
    EXPECT_EQ(LIVESCAN_Init(), FPRCAP_ERR_UNSUPPORTED);
    const std::string unsupported = errorInfo(FPRCAP_ERR_UNSUPPORTED);
    EXPECT_NE(unsupported.find("unsupported device: "), std::string::npos) << unsupported;
    EXPECT_NE(unsupported.find("(driver virtual_device)"), std::string::npos) << unsupported;
    {
        VirtualImageSensor sensor; // an image device beside it
        setenv("READERDESK_FPRINT_DEVICE", "virtual_device", 1);
        EXPECT_EQ(LIVESCAN_Init(), FPRCAP_ERR_UNSUPPORTED);
        setenv("READERDESK_FPRINT_DEVICE", "uru4000", 1);
        EXPECT_EQ(LIVESCAN_Init(), FPRCAP_ERR_NO_DEVICE);
        EXPECT_NE(errorInfo(FPRCAP_ERR_NO_DEVICE).find("no fingerprint scanner named uru4000"),
                  std::string::npos);
        // Named by its driver id, the image device opens.
        setenv("READERDESK_FPRINT_DEVICE", "virtual_image", 1);
        EXPECT_EQ(LIVESCAN_Init(), FPRCAP_OK);
        LIVESCAN_Close();
    }
    unlink(matchOnly.c_str());
    rmdir(socketDir);
}

TEST_F(FprintScannerTest, APrintArrivesCentredAt500DpiAndTheFrameTurnsBlankAgain) {
    VirtualImageSensor sensor;
    open(sensor);
    EXPECT_TRUE(blank(stationFrame())); // nothing on the sensor yet

    // A finger near the top-left corner of a platen larger than the frame.
    const SensorPrint print = syntheticPrint(7, 420, 460, 10, 20);
    ASSERT_TRUE(sensor.feed(print));
    ASSERT_TRUE(waitForImage(5000));
    const auto shown = Clock::now();
    const auto frame = stationFrame();
    int dx = 0, dy = 0;
    ASSERT_TRUE(cutFrom(frame, print, dx, dy)) << "not a 1:1 cut of the print";
    // The impression's middle (138, 200 on the platen) lies in the frame's middle.
    EXPECT_NEAR(10 + 128 - dx, FPRCAP_WIDTH / 2, 16);
    EXPECT_NEAR(20 + 180 - dy, FPRCAP_HEIGHT / 2, 16);

    // The finger left when libfprint handed the image over; the frame keeps it a moment,
    // then shows the empty sensor.
    ASSERT_TRUE(waitForFrame([](const auto &f, int) { return blank(f); }, FPRCAP_HOLD_MS + 2000));
    EXPECT_GE(Clock::now() - shown, milliseconds(FPRCAP_HOLD_MS / 2));
}

TEST_F(FprintScannerTest, ARealPrintIsShownAsTheSensorSawIt) {
    const QString dir = realPrintsDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "no ../shared/data/fvc2002-db1b beside the source tree";
    VirtualImageSensor sensor;
    open(sensor);
    const SensorPrint print = realPrint(dir, "101_1"); // 388 x 374 at 500 dpi
    ASSERT_EQ(print.width, 388);
    ASSERT_TRUE(sensor.feed(print));
    ASSERT_TRUE(waitForImage(5000));
    int dx = 0, dy = 0;
    EXPECT_TRUE(cutFrom(stationFrame(), print, dx, dy)) << "not a 1:1 cut of the print";
}

TEST_F(FprintScannerTest, TheImageComesWhenTheFingerIsLifted) {
    VirtualImageSensor sensor;
    open(sensor);
    ASSERT_TRUE(sensor.feeder.automaticFinger(false));
    ASSERT_TRUE(sensor.feeder.finger(true));
    ASSERT_TRUE(sensor.feed(syntheticPrint(8, 256, 360, 0, 0)));
    // libfprint keeps the capture open while the finger is on.
    EXPECT_FALSE(waitForImage(400));
    ASSERT_TRUE(sensor.feeder.finger(false));
    EXPECT_TRUE(waitForImage(5000));
}

TEST_F(FprintScannerTest, AScannerUnpluggedMidPassGivesBlankFramesAndAnError) {
    VirtualImageSensor sensor;
    open(sensor);
    ASSERT_TRUE(sensor.feed(syntheticPrint(9, 256, 360, 0, 0)));
    ASSERT_TRUE(waitForImage(5000));
    ASSERT_TRUE(sensor.feeder.unplug());
    std::vector<unsigned char> last;
    ASSERT_TRUE(waitForFrame(
        [&](const auto &frame, int rc) {
            last = frame;
            return rc == FPRCAP_ERR_GONE;
        },
        5000));
    EXPECT_TRUE(blank(last)); // the held image goes with the scanner
    const std::string text = errorInfo(FPRCAP_ERR_GONE);
    EXPECT_EQ(text.rfind("scanner gone: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("scanner gone: ").size()) << "libfprint's reason";
    const auto start = Clock::now();
    EXPECT_EQ(LIVESCAN_Close(), FPRCAP_OK);
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
}

TEST_F(FprintScannerTest, CloseDuringACaptureIsQuickAndLeavesNoThread) {
    VirtualImageSensor sensor;
    // One session first: GLib (and a sanitizer's runtime) start process-wide workers on
    // first use and keep them; what must not stay is a thread of a session.
    ASSERT_EQ(LIVESCAN_Init(), FPRCAP_OK);
    LIVESCAN_Close();
    const std::vector<std::string> before = threadsAtRest();
    open(sensor);
    // A finger on the sensor, no image yet: libfprint is in the middle of a capture.
    ASSERT_TRUE(sensor.feeder.automaticFinger(false));
    ASSERT_TRUE(sensor.feeder.finger(true));
    std::this_thread::sleep_for(milliseconds(100));
    const auto start = Clock::now();
    EXPECT_EQ(LIVESCAN_Close(), FPRCAP_OK);
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
    EXPECT_EQ(threadsAtRest(), before);
    int rc = 0;
    stationFrame(&rc);
    EXPECT_EQ(rc, FPRCAP_ERR_NOT_OPEN);
}

TEST_F(FprintScannerTest, TwoInitsInARowKeepOneDeviceAndItOpensAgainAfterClose) {
    VirtualImageSensor sensor;
    open(sensor);
    EXPECT_EQ(LIVESCAN_Init(), FPRCAP_OK);
    ASSERT_TRUE(sensor.feed(syntheticPrint(10, 256, 360, 0, 0)));
    EXPECT_TRUE(waitForImage(5000)) << "the first device still serves";

    LIVESCAN_Close();
    sensor.feeder.disconnect();
    ASSERT_EQ(LIVESCAN_Init(), FPRCAP_OK);
    std::string error;
    ASSERT_TRUE(sensor.connect(error)) << error;
    EXPECT_TRUE(blank(stationFrame())) << "nothing of the last session";
    ASSERT_TRUE(sensor.feed(syntheticPrint(11, 256, 360, 0, 0)));
    EXPECT_TRUE(waitForImage(5000));
}

} // namespace
