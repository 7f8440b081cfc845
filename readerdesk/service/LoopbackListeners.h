#pragma once

#include <QString>

namespace readerdesk {

// The lowest port any user may bind (/proc/sys/net/ipv4/ip_unprivileged_port_start); the
// kernel's default, 1024, when it cannot be read.
int unprivilegedPortStart();

// The service's two listening sockets as the helper readerdesk-listen hands them over.
struct HelperListeners {
    enum Outcome {
        Taken,      // ipv4 and ipv6 hold the listening sockets, checked
        InUse,      // the port is taken on one of the addresses
        NotAllowed, // this user may not run the helper (not in the group readerdesk)
        Refused,    // anything else: no helper, settings refused, a wrong socket ...
    };
    Outcome outcome = Refused;
    int ipv4 = -1;
    int ipv6 = -1;
    QString why; // what went wrong, for the log
};

// Starts `helper` (no shell, no arguments; the socket pair's end as its descriptor 3) and
// takes what it sends: both sockets must be TCP, listening, on 127.0.0.1 and [::1] (only)
// with `port`, or neither is kept. Waits at most `timeoutMs` for the helper.
HelperListeners listenersFromHelper(const QString &helper, quint16 port, int timeoutMs = 5000);

// True when `fd` is a TCP socket listening on the loopback address of `family` (AF_INET:
// 127.0.0.1, AF_INET6: ::1 with IPV6_V6ONLY) at `port`; otherwise says why.
bool isLoopbackListener(int fd, int family, quint16 port, QString *why);

} // namespace readerdesk
