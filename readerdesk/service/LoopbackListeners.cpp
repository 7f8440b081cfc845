#include "LoopbackListeners.h"

#include "ListenChannel.h"

#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char **environ;

namespace readerdesk {

int unprivilegedPortStart() {
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    if (!file.open(QIODevice::ReadOnly))
        return 1024;
    bool ok = false;
    const int start = file.readLine(16).trimmed().toInt(&ok);
    return ok && start >= 0 ? start : 1024;
}

bool isLoopbackListener(int fd, int family, quint16 port, QString *why) {
    int type = 0, protocol = 0, listening = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM ||
        (length = sizeof protocol,
         ::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0) ||
        protocol != IPPROTO_TCP) {
        *why = QStringLiteral("not a TCP socket");
        return false;
    }
    length = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) {
        *why = QStringLiteral("not listening");
        return false;
    }
    sockaddr_storage address{};
    length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        address.ss_family != family) {
        *why = QStringLiteral("not an address of the expected family");
        return false;
    }
    bool right = false;
    if (family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        right = v4.sin_addr.s_addr == htonl(INADDR_LOOPBACK) && ntohs(v4.sin_port) == port;
    } else {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
        int only = 0;
        length = sizeof only;
        right = IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr) && ntohs(v6.sin6_port) == port &&
                ::getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, &length) == 0 && only;
    }
    if (!right)
        *why = QStringLiteral("not on %1 port %2")
                   .arg(family == AF_INET ? QStringLiteral("127.0.0.1") : QStringLiteral("[::1]"))
                   .arg(port);
    return right;
}

namespace {

// What the helper sent: its words and the descriptors that came with them.
struct Received {
    QByteArray text;
    int fds[2] = {-1, -1};
    int count = 0;
    bool extra = false; // more descriptors than two, or truncated: all closed
};

Received receive(int channel) {
    Received got;
    char buffer[512];
    char control[CMSG_SPACE(4 * sizeof(int))] = {};
    iovec payload{buffer, sizeof buffer};
    msghdr message{};
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
    if (n <= 0)
        return got;
    got.text = QByteArray(buffer, int(n));
    got.extra = (message.msg_flags & (MSG_CTRUNC | MSG_TRUNC)) != 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t many = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < many; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (got.count < 2)
                got.fds[got.count++] = fd;
            else {
                ::close(fd);
                got.extra = true;
            }
        }
    }
    return got;
}

} // namespace

HelperListeners listenersFromHelper(const QString &helper, quint16 port, int timeoutMs) {
    HelperListeners result;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        result.why =
            QStringLiteral("no socket pair: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return result;
    }
    // The child's end must not already be the target number: dup2 onto itself would keep
    // its close-on-exec flag.
    if (pair[1] == listen::kListenChannelFd) {
        const int moved = ::fcntl(pair[1], F_DUPFD_CLOEXEC, listen::kListenChannelFd + 1);
        ::close(pair[1]);
        pair[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], listen::kListenChannelFd);
    const QByteArray path = QFile::encodeName(helper);
    char *const argv[] = {const_cast<char *>(path.constData()), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, path.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (spawned != 0) {
        ::close(pair[0]);
        result.outcome = spawned == EACCES || spawned == EPERM ? HelperListeners::NotAllowed
                                                               : HelperListeners::Refused;
        result.why = QStringLiteral("cannot run %1: %2")
                         .arg(helper, QString::fromLocal8Bit(strerror(spawned)));
        return result;
    }
    pollfd wait{pair[0], POLLIN, 0};
    Received got;
    const bool answered = ::poll(&wait, 1, timeoutMs) == 1;
    if (answered)
        got = receive(pair[0]);
    ::close(pair[0]);
    // The helper ends once it has said its word (or its end closed); one that hangs is ended.
    if (!answered)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const auto dropAll = [&got] {
        for (int i = 0; i < got.count; ++i)
            ::close(got.fds[i]);
        got.count = 0;
    };
    if (got.text.isEmpty()) {
        dropAll();
        result.why = QStringLiteral("%1 sent nothing").arg(helper);
        return result;
    }
    if (got.text != listen::kListenOk) {
        dropAll();
        const int blank = got.text.indexOf(' ');
        const QByteArray word = got.text.left(blank);
        result.outcome =
            word == listen::kRefusedInUse ? HelperListeners::InUse : HelperListeners::Refused;
        result.why = QString::fromUtf8(blank < 0 ? got.text : got.text.mid(blank + 1));
        return result;
    }
    QString why;
    if (got.extra || got.count != 2) {
        result.why = QStringLiteral("%1 did not send two sockets").arg(helper);
    } else if (!isLoopbackListener(got.fds[0], AF_INET, port, &why) ||
               !isLoopbackListener(got.fds[1], AF_INET6, port, &why)) {
        result.why = QStringLiteral("%1 sent a socket %2").arg(helper, why);
    } else {
        result.outcome = HelperListeners::Taken;
        result.ipv4 = got.fds[0];
        result.ipv6 = got.fds[1];
        return result;
    }
    dropAll();
    return result;
}

} // namespace readerdesk
