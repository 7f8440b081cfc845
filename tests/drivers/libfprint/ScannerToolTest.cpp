// readerdesk-scanner as an administrator uses it, on libfprint's virtual devices: the list
// of devices with what can serve, one capture saved as the station would get it, and what
// it says without a device.
#include "Emulation.h"
#include "VirtualImageSensor.h"

#include <QImage>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct ToolRun {
    // Stays -1 when the tool could not be started or did not exit normally.
    int status = -1;
    std::string output;
};

// Starts the tool with `args` (stdout and stderr together); `meanwhile` runs while it does.
template <typename Meanwhile>
ToolRun run(const std::string &args, Meanwhile meanwhile) {
    ToolRun r;
    // The count is divided by 1000 because timeout takes seconds: 60000 ms becomes 60. An expired
    // limit is reported as status 124, which no test here expects, so a hung tool fails its test
    // instead of blocking it.
    const auto limit = readerdesk::test::scaled(std::chrono::seconds(60));
    FILE *p = popen(("timeout " + std::to_string(limit.count() / 1000) + " " +
                     readerdesk::test::programCommand(READERDESK_SCANNER) + " " + args + " 2>&1")
                        .c_str(),
                    "r");
    if (!p)
        return r;
    // Runs on this thread before any output is read; what the tool prints by then waits in the
    // pipe.
    meanwhile();
    char buffer[512];
    // Reads until the tool's end of the pipe closes, so that pclose does not cut it off while it
    // is still printing.
    while (std::fgets(buffer, sizeof buffer, p))
        r.output += buffer;
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

ToolRun run(const std::string &args) {
    return run(args, [] {});
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

TEST(ScannerToolTest, ListsDevicesAndWhetherTheyCanServe) {
    const ToolRun none = run("list");
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(contains(none.output, "no fingerprint device found")) << none.output;

    // From here FP_VIRTUAL_IMAGE is set and the tool inherits it, so the run without devices has
    // to come first.
    VirtualImageSensor sensor;
    const std::string matchOnly = sensor.socketPath() + "-match";
    // Set for this one run, so that the list holds one device of each kind.
    setenv("FP_VIRTUAL_DEVICE", matchOnly.c_str(), 1);
    const ToolRun two = run("list");
    unsetenv("FP_VIRTUAL_DEVICE");
    EXPECT_EQ(two.status, 0);
    EXPECT_TRUE(contains(two.output, "virtual_image    0              yes")) << two.output;
    EXPECT_TRUE(contains(two.output, "virtual_device   0              no       Virtual device for "
                                     "debugging (matches on its own chip: cannot serve)"))
        << two.output;
}

TEST(ScannerToolTest, CapturesOneFrameAsTheStationGetsIt) {
    const std::string file = "finger.png";
    VirtualImageSensor sensor;
    // The sensor can connect only once the tool has opened the device, hence during the run. A
    // failed ASSERT leaves just the lambda; run() still collects output and status.
    const ToolRun r = run("capture " + file + " --timeout 20", [&] {
        std::string error;
        ASSERT_TRUE(sensor.connect(error)) << error;
        ASSERT_TRUE(sensor.feed(syntheticPrint(12, 300, 400, 20, 20)));
    });
    EXPECT_EQ(r.status, 0) << r.output;
    // The size is the station frame's, not that of the 300 x 400 platen.
    EXPECT_TRUE(contains(r.output, "finger.png: 256 x 360, 500 dpi, quality ")) << r.output;
    const QImage saved(QString::fromStdString(file));
    EXPECT_EQ(saved.width(), 256);
    EXPECT_EQ(saved.height(), 360);
}

TEST(ScannerToolTest, SaysWhenThereIsNoScannerOrNoFinger) {
    const ToolRun none = run("capture finger.png");
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(contains(none.output, "no fingerprint scanner found")) << none.output;
    EXPECT_FALSE(contains(none.output, "no fingerprint scanner: ")) << "said once: " << none.output;

    VirtualImageSensor sensor;
    // The device is there but nothing is fed, so the wait runs out. The status is 1 as without a
    // scanner; only the text tells the two apart.
    const ToolRun idle = run("capture finger.png --timeout 1");
    EXPECT_EQ(idle.status, 1);
    EXPECT_TRUE(contains(idle.output, "no finger within 1 s")) << idle.output;
    EXPECT_EQ(access("finger.png", F_OK), -1);

    // A missing file name has a status of its own, apart from the 1 for no scanner or no finger.
    EXPECT_EQ(run("capture").status, 64);
    const ToolRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.output, "usage: readerdesk-scanner list")) << help.output;
}

} // namespace
