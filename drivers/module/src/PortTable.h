// Which device each port number of the station stands for.
#ifndef MODULEDRIVER_PORT_TABLE_H
#define MODULEDRIVER_PORT_TABLE_H

#include <sys/types.h>

#include <istream>
#include <string>
#include <vector>

namespace moduledriver {

struct PortSpec {
    enum class Kind { Serial, Usb };
    int port = 0;
    Kind kind = Kind::Serial;
    std::string path;    // serial path
    int baud = 115200;   // serial only
    int usbOrdinal = -1; // the n-th USB module in bus order
    std::string describe() const;
};

// The lines of a ports file: `<port> <device> [baud]`, `#` starts a comment. Each line that
// cannot be used adds a message naming `source` and the line number to `messages`.
std::vector<PortSpec> parsePorts(std::istream &in, const std::string &source,
                                 std::vector<std::string> &messages);

// Without a ports file: 1001..1016 the USB modules in bus order, 1..16 /dev/ttyUSB0..15.
std::vector<PortSpec> defaultPorts();

// What a file of this mode is, for messages: "a FIFO", "a regular file"...
const char *kindOfFile(mode_t mode);

// ${READERDESK_PORTS_FILE:-/etc/readerdesk/ports}
std::string portsFilePath();
// Whether READERDESK_PORTS_FILE names the ports file (else it is the system's).
bool portsFileNamed();

// Where the ports came from.
enum class PortsSource {
    File,    // the ports file
    Default, // no system ports file: the default table
    None     // a ports file that cannot be used: no ports at all
};

// The ports file when there is one, else the default table. A ports file that is named but
// missing, that cannot be read, that is not a regular file of at most 64 KiB, or (the
// system's) that others than root could have written gives no ports at all, with a message:
// guessing devices then could open a line that belongs to something else. Never blocks.
std::vector<PortSpec> loadPorts(std::vector<std::string> &messages, PortsSource *source = nullptr);

// Why `path` may not be the system's ports file: it and every directory above it must
// belong to root and be writable by nobody else (a sticky directory above it excepted).
// Empty when it may.
std::string untrustedBecause(const std::string &path);

} // namespace moduledriver

#endif
