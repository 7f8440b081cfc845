// Recognising a card security module from its raw USB descriptors (the `descriptors` file a
// device has in sysfs: the device descriptor, then every configuration with its interfaces
// and endpoints), before any driver or libusb has opened it.
#ifndef MODULEDRIVER_USB_DESCRIPTORS_H
#define MODULEDRIVER_USB_DESCRIPTORS_H

#include <cstddef>
#include <cstdint>

namespace moduledriver {

// True when some interface (any alternate setting) of the configuration whose
// bConfigurationValue is `configuration` (any configuration when it is -1) has bulk OUT 0x02
// and 0x06 and bulk IN 0x81 and 0x85. Malformed or truncated input is simply not a module.
bool hasModuleInterface(const std::uint8_t *descriptors, std::size_t size, int configuration = -1);

} // namespace moduledriver

#endif
