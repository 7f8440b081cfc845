// readerdesk-listen: binds the reader service's port on 127.0.0.1 and [::1] for the
// station that started it, listens, and hands both listening sockets to it over the
// socket pair it inherited as descriptor kListenChannelFd (SCM_RIGHTS), then exits.
//
// It runs with cap_net_bind_service (a file capability the package sets), so that a port
// below ip_unprivileged_port_start, which no other local user can bind, becomes the
// station's. With that privilege the port comes from root's settings file alone, checked
// as the launcher checks it; the environment and arguments are never looked at. Without
// privilege (tests) the settings file may be named in READERDESK_LISTEN_SETTINGS.
#include "ListenChannel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/auxv.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace readerdesk::listen;

constexpr size_t kSettingsLimit = 64 * 1024;
constexpr int kBacklog = 50; // as QTcpServer listens

bool secureMode() {
    return getauxval(AT_SECURE) != 0;
}

// One message to the station, then the exit: a refusal carries no descriptor.
[[noreturn]] void refuse(const char *word, const std::string &why) {
    std::fprintf(stderr, "readerdesk-listen: %s\n", why.c_str());
    const std::string message = std::string(word) + ' ' + why;
    (void)!::send(kListenChannelFd, message.data(), message.size(), MSG_NOSIGNAL);
    std::_Exit(1);
}

bool writableByOthers(const struct stat &st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The settings file, checked as the launcher checks it: it and every directory above it
// belong to root (or, without privilege, to the user who runs the helper), and nobody
// else may write them; a sticky directory above it (/tmp) passes. The file opened is the
// very file checked.
int openTrusted(const char *path, std::string *why) {
    char real[PATH_MAX];
    if (::realpath(path, real) == nullptr) {
        *why = std::string(path) + " cannot be resolved: " + std::strerror(errno);
        return -1;
    }
    const uid_t self = ::getuid();
    const bool secure = secureMode();
    struct stat file {};
    std::string at = real;
    for (bool top = true;; top = false) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            *why = at + " cannot be examined";
            return -1;
        }
        if (top)
            file = st;
        if (st.st_uid != 0 && (secure || st.st_uid != self)) {
            *why = at + " is not owned by root";
            return -1;
        }
        const bool stickyDirectory = !top && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
        if (writableByOthers(st) && !stickyDirectory) {
            *why = at + " may be written by users other than root";
            return -1;
        }
        if (at == "/")
            break;
        const size_t slash = at.rfind('/');
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
    if (!S_ISREG(file.st_mode)) {
        *why = std::string(real) + " is not a regular file";
        return -1;
    }
    const int fd = ::open(real, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    struct stat opened {};
    if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_dev != file.st_dev ||
        opened.st_ino != file.st_ino) {
        *why = std::string(real) + " cannot be opened as checked";
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The port the settings give: the last line that sets READERDESK_SERVICE_PORT, which must
// be the plain form NAME=<digits> (the digits may be quoted); any other line that names
// the setting (outside a comment) refuses the whole file, since the launcher, which
// sources the file, might read it otherwise. No such line: the launcher's default.
bool portOf(const std::string &text, unsigned *port, std::string *why) {
    *port = kDefaultPort;
    const std::string name = std::string(kPortSetting) + '=';
    size_t begin = 0;
    int lineNumber = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        ++lineNumber;
        size_t first = 0;
        while (first < line.size() && isBlank(line[first]))
            ++first;
        if (first == line.size() || line[first] == '#' ||
            line.find(kPortSetting) == std::string::npos)
            continue;
        size_t last = line.size();
        while (last > first && isBlank(line[last - 1]))
            --last;
        std::string value;
        if (line.compare(first, name.size(), name) == 0)
            value = line.substr(first + name.size(), last - first - name.size());
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        const bool digits = !value.empty() && value.size() <= 5 &&
                            value.find_first_not_of("0123456789") == std::string::npos;
        const unsigned long number = digits ? std::strtoul(value.c_str(), nullptr, 10) : 0;
        if (number == 0 || number > 65535) {
            *why = "line " + std::to_string(lineNumber) + " sets " + kPortSetting +
                   " in a form other than " + name + "<port number>";
            return false;
        }
        *port = static_cast<unsigned>(number);
    }
    return true;
}

unsigned settingsPort() {
    const char *path = kSettingsFile;
    if (!secureMode()) {
        const char *named = std::getenv(kSettingsVariable);
        if (named != nullptr && *named != '\0')
            path = named;
    }
    std::string why;
    const int fd = openTrusted(path, &why);
    if (fd < 0)
        refuse(kRefusedSettings, why);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= kSettingsLimit)
        text.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    if (got < 0 || text.size() > kSettingsLimit)
        refuse(kRefusedSettings, std::string(path) + " cannot be read whole");
    unsigned port = 0;
    if (!portOf(text, &port, &why))
        refuse(kRefusedSettings, std::string(path) + ": " + why);
    return port;
}

int bound(int family, unsigned port) {
    const char *name = family == AF_INET ? "127.0.0.1" : "::1";
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        refuse(kRefusedFailed, std::string("no socket for ") + name + ": " + std::strerror(errno));
    const int on = 1;
    // As QTcpServer binds: a restart finds its port free while old connections linger.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int result = 0;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        result = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    } else {
        // [::1] alone: never the IPv4 side through mapped addresses.
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        address.sin6_addr = in6addr_loopback;
        result = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    if (result == 0)
        result = ::listen(fd, kBacklog);
    if (result != 0) {
        const int error = errno;
        const std::string where = std::string(family == AF_INET ? "127.0.0.1" : "[::1]") +
                                  " port " + std::to_string(port);
        if (error == EADDRINUSE)
            refuse(kRefusedInUse, where + " is in use");
        refuse(kRefusedFailed, "cannot listen on " + where + ": " + std::strerror(error));
    }
    return fd;
}

} // namespace

int main() {
    // The channel must be the socket pair the station made: nothing else gets sockets.
    int type = 0, domain = 0;
    socklen_t length = sizeof type;
    struct stat st {};
    if (::fstat(kListenChannelFd, &st) != 0 || !S_ISSOCK(st.st_mode) ||
        ::getsockopt(kListenChannelFd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 ||
        type != SOCK_SEQPACKET ||
        (length = sizeof domain,
         ::getsockopt(kListenChannelFd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) ||
        domain != AF_UNIX) {
        std::fprintf(stderr, "readerdesk-listen: started by the ReaderDesk station only\n");
        return 2;
    }
    const unsigned port = settingsPort();
    const int fds[2] = {bound(AF_INET, port), bound(AF_INET6, port)};

    char control[CMSG_SPACE(sizeof fds)] = {};
    iovec payload{const_cast<char *>(kListenOk), sizeof kListenOk - 1};
    msghdr message{};
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof fds);
    std::memcpy(CMSG_DATA(rights), fds, sizeof fds);
    if (::sendmsg(kListenChannelFd, &message, MSG_NOSIGNAL) < 0) {
        std::fprintf(stderr, "readerdesk-listen: cannot hand the sockets over: %s\n",
                     std::strerror(errno));
        return 1;
    }
    return 0;
}
