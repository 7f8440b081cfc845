// USB card security modules through libusb-1.0: full-speed devices whose interface has the
// module's four bulk endpoints (OUT 0x02 and 0x06, IN 0x81 and 0x85).
#ifndef MODULEDRIVER_USB_TRANSPORT_H
#define MODULEDRIVER_USB_TRANSPORT_H

#include "Transport.h"

#include <memory>
#include <string>
#include <vector>

namespace moduledriver {

struct UsbModuleInfo {
    int busNumber = 0;
    std::string portPath; // "1-2.3": where it is plugged in, stable across replugging
    int vendorId = 0;
    int productId = 0;
    bool accessible = true; // false when the device node could not be opened (permissions)
};

// Every attached module, in bus order (bus number, then port path).
std::vector<UsbModuleInfo> listUsbModules();

// The `ordinal`-th module in bus order (0-based) at the time of each open(). The transport
// keeps the port path it found first, so a module unplugged and plugged back in at the same
// place is found again.
std::unique_ptr<Transport> makeUsbTransport(int ordinal);

} // namespace moduledriver

#endif
