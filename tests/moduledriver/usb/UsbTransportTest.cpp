/*
 * Takes one command and its answer through the USB transport, against a fake device on a test bed.
 * The device must be on the bed before it is listed and opened.
 */
#include "UsbTransport.h"
#include "UsbBed.h"

#include <gtest/gtest.h>

using namespace moduledriver;
using namespace readerdesk::test;

TEST(UsbTransport, Experiment) {
    UsbBed bed;
    const std::string hub = bed.addRootHub(1);
    FakeUsbDevice dev;
    // The answer is the same whatever the command. Its head ends in the length 00 04, so four body
    // bytes follow, the last being the XOR 00^04^00^00^90 = 94.
    FakeModule module(dev, [](const std::vector<std::uint8_t> &) {
        return std::vector<std::uint8_t>{0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00,
                                         0x04, 0x00, 0x00, 0x90, 0x94};
    });
    bed.addDevice(hub, "1-2", 1, 2, usbDescriptors(0x1234, 0x5678, 0, moduleEndpoints()), &dev);
    auto list = listUsbModules();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].portPath, "1-2");
    auto t = makeUsbTransport(0);
    ASSERT_TRUE(t->open());
    const std::uint8_t cmd[] = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x11, 0xFF, 0xEC};
    // One deadline covers all four transfers together.
    auto deadline = Clock::now() + std::chrono::seconds(2);
    EXPECT_EQ(t->write(FramePart::Head, cmd, 7, deadline), IoResult::Ok);
    EXPECT_EQ(t->write(FramePart::Body, cmd + 7, 3, deadline), IoResult::Ok);
    std::uint8_t buf[64];
    std::size_t got = 0;
    EXPECT_EQ(t->read(FramePart::Head, buf, 7, got, deadline), IoResult::Ok);
    EXPECT_EQ(got, 7u);
    EXPECT_EQ(t->read(FramePart::Body, buf, 4, got, deadline), IoResult::Ok);
    EXPECT_EQ(got, 4u);
}
