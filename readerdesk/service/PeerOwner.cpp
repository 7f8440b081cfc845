#include "PeerOwner.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstdio>
#include <cstring>

namespace readerdesk {

namespace {

// An address and port as the kernel prints them in /proc/net/tcp*: each 32-bit word of
// the address in network order, printed as a number of the host's byte order, then the
// port.
// `mapped`: an IPv4 address in its v4-mapped IPv6 form (::ffff:a.b.c.d), as tcp6 lists the
// sockets of IPv6 clients that connect to an IPv4 address.
QByteArray kernelForm(const QHostAddress &address, quint16 port, bool mapped = false) {
    unsigned char bytes[16] = {};
    int length = 0;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4 && address.protocol() == QAbstractSocket::IPv4Protocol && !mapped) {
        const unsigned char network[4] = {
            static_cast<unsigned char>(v4 >> 24), static_cast<unsigned char>(v4 >> 16),
            static_cast<unsigned char>(v4 >> 8), static_cast<unsigned char>(v4)};
        std::memcpy(bytes, network, 4);
        length = 4;
    } else if (isV4 && mapped) {
        bytes[10] = bytes[11] = 0xff;
        const unsigned char network[4] = {
            static_cast<unsigned char>(v4 >> 24), static_cast<unsigned char>(v4 >> 16),
            static_cast<unsigned char>(v4 >> 8), static_cast<unsigned char>(v4)};
        std::memcpy(bytes + 12, network, 4);
        length = 16;
    } else {
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        std::memcpy(bytes, v6.c, 16);
        length = 16;
    }
    QByteArray text;
    for (int i = 0; i < length; i += 4) {
        quint32 word = 0;
        std::memcpy(&word, bytes + i, 4);
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(word));
        text += hex;
    }
    char portHex[6];
    std::snprintf(portHex, sizeof portHex, ":%04X", static_cast<unsigned>(port));
    return text + QByteArray(portHex);
}

bool ownerIn(const QString &path, const QByteArray &clientEnd, const QByteArray &serverEnd,
             uid_t *owner) {
    QFile table(path);
    if (!table.open(QIODevice::ReadOnly))
        return false;
    table.readLine(); // the column heads
    while (!table.atEnd()) {
        const QList<QByteArray> columns = table.readLine().simplified().split(' ');
        // sl local rem st tx:rx tr:when retrnsmt uid ...
        if (columns.size() < 8 || columns[1] != clientEnd || columns[2] != serverEnd)
            continue;
        bool ok = false;
        const uint uid = columns[7].toUInt(&ok);
        if (!ok)
            return false;
        *owner = static_cast<uid_t>(uid);
        return true;
    }
    return false;
}

} // namespace

bool loopbackPeerOwner(const QHostAddress &peer, quint16 peerPort, const QHostAddress &local,
                       quint16 localPort, uid_t *owner) {
    // The client's socket: its own end is our peer, its remote end is us.
    if (peer.protocol() != QAbstractSocket::IPv4Protocol)
        return ownerIn(QStringLiteral("/proc/net/tcp6"), kernelForm(peer, peerPort),
                       kernelForm(local, localPort), owner);
    // A client on an IPv6 socket that connected to ::ffff:127.0.0.1 reaches the IPv4
    // listener, but its own socket is listed in tcp6, in the mapped form.
    return ownerIn(QStringLiteral("/proc/net/tcp"), kernelForm(peer, peerPort),
                   kernelForm(local, localPort), owner) ||
           ownerIn(QStringLiteral("/proc/net/tcp6"), kernelForm(peer, peerPort, true),
                   kernelForm(local, localPort, true), owner);
}

} // namespace readerdesk
