// readerdesk-usb-probe SYSFS_DEVICE_PATH
// For a udev rule (IMPORT{program}): prints READERDESK_MODULE=1 when the USB device at that
// sysfs path is a card security module, judged from its descriptors alone, so the rule can
// give the readers' group access to its node when it is added, without knowing its vendor.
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
    if (moduledriver::hasModuleInterface(bytes.data(), bytes.size())) {
        std::printf("READERDESK_MODULE=1\n");
    }
    return 0;
}
