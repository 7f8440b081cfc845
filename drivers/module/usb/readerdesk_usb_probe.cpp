// readerdesk-usb-probe SYSFS_DEVICE_PATH
// For a udev rule (IMPORT{program}): prints READERDESK_MODULE=1 when the USB device at that
// sysfs path is a card security module in the configuration it is in now, judged from its
// descriptors alone, so the rule can give the desktop user access to its node without
// knowing its vendor. A device whose module interface is in another configuration than the
// active one (or that is not configured) is not granted: the driver uses the active one.
#include "UsbDescriptors.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: readerdesk-usb-probe SYSFS_DEVICE_PATH\n");
        return 2;
    }
    std::ifstream file(std::string(argv[1]) + "/descriptors", std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "readerdesk-usb-probe: cannot read %s/descriptors\n", argv[1]);
        return 2;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    // Empty while the device is not configured.
    int active = 0;
    std::ifstream value(std::string(argv[1]) + "/bConfigurationValue");
    if (!(value >> active) || active < 1 || active > 255)
        return 0;
    if (moduledriver::hasModuleInterface(bytes.data(), bytes.size(), active)) {
        std::printf("READERDESK_MODULE=1\n");
    }
    return 0;
}
