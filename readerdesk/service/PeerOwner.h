#pragma once

#include <QHostAddress>

#include <sys/types.h>

namespace readerdesk {

// The user that owns the other end of a loopback TCP connection, as the kernel keeps it
// (the uid column of /proc/net/tcp and tcp6, which list both ends of a loopback
// connection in this network namespace). `peer` is the connection's remote end as this
// side sees it, `local` this side's end. False when the kernel lists no such socket.
bool loopbackPeerOwner(const QHostAddress &peer, quint16 peerPort, const QHostAddress &local,
                       quint16 localPort, uid_t *owner);

} // namespace readerdesk
