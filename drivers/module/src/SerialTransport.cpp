#include "SerialTransport.h"

#include "PortTable.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace moduledriver {

namespace {

speed_t speedOf(int baud) {
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    }
    return B0;
}

OpenFailure failureOf(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return OpenFailure::Missing;
    case EACCES:
    case EPERM:
        return OpenFailure::Permission;
    case EBUSY:
    case EWOULDBLOCK:
        return OpenFailure::Busy;
    case ENOTTY:
        return OpenFailure::NotSerial;
    }
    return OpenFailure::Other;
}

// Milliseconds until `deadline` for poll(), rounded up so a wait never ends early.
int msUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

// Why the terminal open on `fd` (device `rdev`) is not a line for a module: the user's own
// terminal or a console. Empty when it may be one.
std::string terminalInUse(int fd, dev_t rdev) {
    // Our controlling terminal answers TIOCGSID; a free line does not.
    pid_t session = 0;
    if (::ioctl(fd, TIOCGSID, &session) == 0)
        return "the controlling terminal of this session";
    for (int own = 0; own <= 2; ++own) {
        struct stat st {};
        if (::isatty(own) && ::fstat(own, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev)
            return "this program's own terminal";
    }
    // Virtual consoles (4, 0..63) and /dev/tty, /dev/console, /dev/ptmx (5, 0..2).
    if ((::major(rdev) == 4 && ::minor(rdev) < 64) || (::major(rdev) == 5 && ::minor(rdev) < 3))
        return "a console";
    return {};
}

} // namespace

bool SerialTransport::validBaud(int baud) {
    return speedOf(baud) != B0;
}

SerialTransport::SerialTransport(std::string path, int baud)
    : m_path(std::move(path)), m_baud(validBaud(baud) ? baud : 115200) {}

SerialTransport::~SerialTransport() {
    close();
}

bool SerialTransport::refuse(int fd, OpenFailure failure, const char *why) {
    m_failure = failure;
    m_notSerial = why;
    ::close(fd);
    return false;
}

bool SerialTransport::open() {
    close();
    m_notSerial.clear();
    // Only a character device is opened at all: opening a disk, a FIFO or a file of the
    // user's is not harmless, and a FIFO could hold the open.
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0) {
        m_failure = failureOf(errno);
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        m_failure = OpenFailure::NotSerial;
        m_notSerial = kindOfFile(st.st_mode);
        return false;
    }
    // Without blocking: a line without carrier must not hold the open.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_failure = failureOf(errno);
        return false;
    }
    // What was opened, not what the name showed a moment before.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return refuse(fd, OpenFailure::NotSerial, "not a character device");
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return refuse(fd, errno == ENOTTY ? OpenFailure::NotSerial : failureOf(errno),
                      "not a serial line");
    const std::string inUse = terminalInUse(fd, st.st_rdev);
    if (!inUse.empty()) {
        m_failure = OpenFailure::NotSerial;
        ::close(fd);
        m_notSerial = inUse;
        return false;
    }
    // The line is ours while we use it: no second open (TIOCEXCL; root is not held back by
    // it, the lock is for that), and one process at a time on it: a second reader
    // (readerdesk-reader beside a running station) would take half of each answer.
    if (::ioctl(fd, TIOCEXCL) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(fd, failureOf(errno));
    m_saved = tio;
    ::cfmakeraw(&tio); // 8 data bits, no parity, no echo, no translation
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS | PARENB);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // VMIN 1: with O_NONBLOCK an empty line says EAGAIN, so a read of 0 is a hangup (with
    // VMIN 0 both read 0).
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speedOf(m_baud));
    ::cfsetospeed(&tio, speedOf(m_baud));
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        const int error = errno;
        ::ioctl(fd, TIOCNXCL);
        errno = error;
        return refuse(fd, failureOf(errno));
    }
    ::tcflush(fd, TCIOFLUSH);
    m_fd = fd;
    m_failure = OpenFailure::None;
    return true;
}

void SerialTransport::close() {
    if (m_fd >= 0) {
        // The line as we found it, for whoever opens it next (a line that hung up refuses
        // both quietly).
        ::tcsetattr(m_fd, TCSANOW, &m_saved);
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
        m_fd = -1;
    }
}

IoResult SerialTransport::waitFor(short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{m_fd, events, 0};
        const int n = ::poll(&p, 1, msUntil(deadline));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return IoResult::Error;
        }
        if (n == 0) {
            if (Clock::now() >= deadline)
                return IoResult::Timeout;
            continue;
        }
        if (p.revents & events)
            return IoResult::Ok; // data (or room) first: a hangup after the last byte waits
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            return IoResult::Gone;
        return IoResult::Error;
    }
}

IoResult SerialTransport::write(FramePart, const std::uint8_t *data, std::size_t size,
                                Clock::time_point deadline) {
    if (m_fd < 0)
        return IoResult::Gone;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const IoResult r = waitFor(POLLOUT, deadline);
            if (r != IoResult::Ok)
                return r;
            continue;
        }
        return (n < 0 && errno != EIO && errno != ENXIO && errno != ENODEV) ? IoResult::Error
                                                                            : IoResult::Gone;
    }
    return IoResult::Ok;
}

IoResult SerialTransport::read(FramePart, std::uint8_t *data, std::size_t capacity,
                               std::size_t &got, Clock::time_point deadline) {
    got = 0;
    if (m_fd < 0)
        return IoResult::Gone;
    for (;;) {
        const ssize_t n = ::read(m_fd, data, capacity);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return IoResult::Ok;
        }
        // Non-blocking, a line with nothing to read says EAGAIN; end of file is a hangup.
        if (n == 0)
            return IoResult::Gone;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const IoResult r = waitFor(POLLIN, deadline);
            if (r != IoResult::Ok)
                return r;
            continue;
        }
        return (errno == EIO || errno == ENXIO || errno == ENODEV) ? IoResult::Gone
                                                                   : IoResult::Error;
    }
}

void SerialTransport::discardInput() {
    if (m_fd >= 0)
        ::tcflush(m_fd, TCIFLUSH);
}

} // namespace moduledriver
