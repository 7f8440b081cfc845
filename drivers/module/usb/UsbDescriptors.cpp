#include "UsbDescriptors.h"

namespace moduledriver {

namespace {
constexpr std::uint8_t kConfiguration = 2;
constexpr std::uint8_t kInterface = 4;
constexpr std::uint8_t kEndpoint = 5;
constexpr std::uint8_t kBulk = 2;
} // namespace

bool hasModuleInterface(const std::uint8_t *descriptors, std::size_t size, int configuration) {
    unsigned seen = 0; // endpoints of the current interface setting, one bit each
    bool inInterface = false;
    bool counted = configuration < 0; // inside a configuration that is looked at
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = descriptors[at];
        const std::uint8_t type = descriptors[at + 1];
        if (length < 2 || at + length > size) {
            break; // malformed: judge by what came before it
        }
        if (type == kInterface || type == kConfiguration) {
            // The setting read so far is complete.
            if (seen == 0x0f) {
                return true;
            }
            if (type == kConfiguration)
                counted =
                    configuration < 0 || (length >= 6 && descriptors[at + 5] == configuration);
            inInterface = type == kInterface && counted;
            seen = 0;
        } else if (type == kEndpoint && inInterface && length >= 7 &&
                   (descriptors[at + 3] & 0x03) == kBulk) {
            switch (descriptors[at + 2]) {
            case 0x02:
                seen |= 1u;
                break;
            case 0x06:
                seen |= 2u;
                break;
            case 0x81:
                seen |= 4u;
                break;
            case 0x85:
                seen |= 8u;
                break;
            default:
                break;
            }
        }
        // Anything else (class-specific descriptors between an interface and its endpoints,
        // interface associations) leaves the setting as it is.
        at += length;
    }
    return seen == 0x0f;
}

} // namespace moduledriver
