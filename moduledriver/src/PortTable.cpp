/*
 * Turns the ports file, or a built-in table when there is no such file, into the PortSpec list
 * from which the driver makes its links. loadPorts chooses the source and parsePorts reads the
 * text line by line; a line it cannot accept is dropped with a message while the others still
 * count. Messages go into the caller's vector and are not printed here. An existing file replaces
 * the built-in table entirely, even when it yields no port.
 */
#include "PortTable.h"

#include "SerialTransport.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace moduledriver {

std::string PortSpec::describe() const {
    if (kind == Kind::Usb)
        return "usb module " + std::to_string(usbOrdinal + 1);
    // The default rate is left out, so "/dev/ttyUSB0" alone means 115200 baud.
    return baud == 115200 ? path : path + " at " + std::to_string(baud) + " baud";
}

namespace {

// Nine digits at most, so strtol cannot overflow; 2000000000 is refused although it is below
// INT_MAX. Signs fail the digit check. `value` is written only on success.
bool parseNumber(const std::string &word, long low, long high, int &value) {
    if (word.empty() || word.size() > 9)
        return false;
    for (char c : word)
        if (c < '0' || c > '9')
            return false;
    const long n = std::strtol(word.c_str(), nullptr, 10);
    if (n < low || n > high)
        return false;
    value = static_cast<int>(n);
    return true;
}

} // namespace

std::vector<PortSpec> parsePorts(std::istream &in, const std::string &source,
                                 std::vector<std::string> &messages) {
    std::vector<PortSpec> ports;
    std::string line;
    int number = 0, usbCount = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = source + " line " + std::to_string(number) + ": ";
        // A '#' starts a comment anywhere: "1001 usb # desk" leaves two words, and a line of
        // comment alone leaves none and is skipped without a message.
        const std::size_t hash = line.find('#');
        std::istringstream words(hash == std::string::npos ? line : line.substr(0, hash));
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        PortSpec entry;
        if (w.size() > 3) {
            messages.push_back(where + "expected <port> <device> [baud], found " +
                               std::to_string(w.size()) + " words; line ignored");
            continue;
        }
        if (!parseNumber(w[0], 1, INT_MAX, entry.port)) {
            messages.push_back(where + "port \"" + w[0] +
                               "\" is not a positive number; line ignored");
            continue;
        }
        if (w.size() < 2) {
            messages.push_back(where + "port " + w[0] + " has no device; line ignored");
            continue;
        }
        // Compared with accepted entries only, so a rejected line does not use up its port number.
        bool taken = false;
        for (const PortSpec &p : ports)
            taken = taken || p.port == entry.port;
        if (taken) {
            messages.push_back(where + "port " + w[0] +
                               " is already given on an earlier line; line ignored");
            continue;
        }
        if (w[1] == "usb") {
            if (w.size() == 3) {
                messages.push_back(where + "a baud rate applies only to serial lines; line "
                                           "ignored");
                continue;
            }
            entry.kind = PortSpec::Kind::Usb;
        } else if (w[1][0] == '/') {
            entry.path = w[1];
            if (w.size() == 3 && (!parseNumber(w[2], 1, INT_MAX, entry.baud) ||
                                  !SerialTransport::validBaud(entry.baud))) {
                messages.push_back(where + "baud \"" + w[2] +
                                   "\" is not one of 9600 19200 38400 57600 115200; line "
                                   "ignored");
                continue;
            }
        } else {
            messages.push_back(where + "device \"" + w[1] +
                               "\" is neither an absolute serial path nor usb; line ignored");
            continue;
        }
        // Counted over accepted usb lines in file order, whatever their port numbers: "1005 usb"
        // followed by "1001 usb" gives 1005 ordinal 0 and 1001 ordinal 1.
        if (entry.kind == PortSpec::Kind::Usb)
            entry.usbOrdinal = usbCount++;
        ports.push_back(entry);
    }
    return ports;
}

std::vector<PortSpec> defaultPorts() {
    std::vector<PortSpec> ports;
    for (int i = 0; i < 16; ++i) {
        PortSpec usb;
        usb.port = 1001 + i;
        usb.kind = PortSpec::Kind::Usb;
        usb.usbOrdinal = i;
        ports.push_back(usb);
    }
    // Port numbers start at 1 but device numbers at 0: port 3 is /dev/ttyUSB2. Kind and baud keep
    // the defaults of PortSpec.
    for (int i = 0; i < 16; ++i) {
        PortSpec serial;
        serial.port = 1 + i;
        serial.path = "/dev/ttyUSB" + std::to_string(i);
        ports.push_back(serial);
    }
    return ports;
}

std::string portsFilePath() {
    const char *env = std::getenv("READERDESK_PORTS_FILE");
    // A variable set to the empty string counts as not set.
    return env && *env ? env : "/etc/readerdesk/ports";
}

std::vector<PortSpec> loadPorts(std::vector<std::string> &messages) {
    const std::string path = portsFilePath();
    struct stat st {};
    // Only a missing path selects the built-in table. Any other stat failure goes on to the open
    // below, and if that fails too the result is a message and no ports.
    if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return defaultPorts();
    std::ifstream in(path);
    // Opening a directory for reading can succeed on Linux, so the stream's state alone would not
    // reveal one.
    if (!in || S_ISDIR(st.st_mode)) {
        messages.push_back(path + ": cannot be read (" +
                           (S_ISDIR(st.st_mode) ? "a directory" : std::strerror(errno)) +
                           "); no ports are configured");
        return {};
    }
    return parsePorts(in, path, messages);
}

} // namespace moduledriver
