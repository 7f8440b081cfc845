#include "PortTable.h"

#include "SerialTransport.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace moduledriver {

std::string PortSpec::describe() const {
    if (kind == Kind::Usb)
        return "usb module " + std::to_string(usbOrdinal + 1);
    return baud == 115200 ? path : path + " at " + std::to_string(baud) + " baud";
}

namespace {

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
            // Checked again, on the device itself, at each open; a line plugged in later is
            // not there yet.
            struct stat st {};
            if (::stat(entry.path.c_str(), &st) == 0 && !S_ISCHR(st.st_mode)) {
                messages.push_back(where + entry.path + " is " + kindOfFile(st.st_mode) +
                                   ", not a serial line; line ignored");
                continue;
            }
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
    for (int i = 0; i < 16; ++i) {
        PortSpec serial;
        serial.port = 1 + i;
        serial.path = "/dev/ttyUSB" + std::to_string(i);
        ports.push_back(serial);
    }
    return ports;
}

const char *kindOfFile(mode_t mode) {
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device (a disk?)";
    return "not a regular file";
}

std::string portsFilePath() {
    const char *env = std::getenv("READERDESK_PORTS_FILE");
    return env && *env ? env : "/etc/readerdesk/ports";
}

bool portsFileNamed() {
    const char *env = std::getenv("READERDESK_PORTS_FILE");
    return env && *env;
}

std::string untrustedBecause(const std::string &path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return std::string("cannot be resolved (") + std::strerror(errno) + ")";
    std::string at = resolved;
    for (bool file = true;; file = false) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0)
            return at + " cannot be examined (" + std::strerror(errno) + ")";
        if (st.st_uid != 0)
            return at + " is not owned by root";
        // Only the entries of a sticky directory are safe from other writers; never the file.
        const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (othersWrite && (file || !(st.st_mode & S_ISVTX)))
            return at + " may be written by users other than root";
        if (at == "/")
            return {};
        const std::size_t slash = at.find_last_of('/');
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
}

namespace {

constexpr off_t kPortsFileMax = 64 * 1024;

// The whole ports file, or false with `why`. Opened without blocking (a FIFO with no writer
// must not hold the window's thread) and read only when it is a regular file of sane size.
bool readPortsFile(const std::string &path, std::string &text, std::string &why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = kindOfFile(st.st_mode), ok = false; // read nothing of a FIFO, a device
    else if (st.st_size > kPortsFileMax)
        why = "larger than 64 KiB", ok = false;
    char buffer[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (text.size() + static_cast<std::size_t>(n) > kPortsFileMax) {
            why = "larger than 64 KiB"; // it grew meanwhile
            ok = false;
        } else {
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

std::vector<PortSpec> loadPorts(std::vector<std::string> &messages, PortsSource *source) {
    const std::string path = portsFilePath();
    const bool named = portsFileNamed();
    if (source)
        *source = PortsSource::None;
    struct stat st {};
    if (!named && ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        if (source)
            *source = PortsSource::Default;
        return defaultPorts();
    }
    const std::string none = "; no ports are configured";
    if (!named) {
        const std::string why = untrustedBecause(path);
        if (!why.empty()) {
            messages.push_back(path + ": not used, " + why + none);
            return {};
        }
    }
    std::string text, why;
    if (!readPortsFile(path, text, why)) {
        messages.push_back(path + ": cannot be read (" + why + ")" +
                           (named ? " (named by READERDESK_PORTS_FILE)" : "") + none);
        return {};
    }
    if (source)
        *source = PortsSource::File;
    std::istringstream in(text);
    return parsePorts(in, path, messages);
}

} // namespace moduledriver
