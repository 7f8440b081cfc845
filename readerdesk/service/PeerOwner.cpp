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
QByteArray kernelForm(const QHostAddress &address, quint16 port) {
    unsigned char bytes[16] = {};
    int length = 0;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4 && address.protocol() == QAbstractSocket::IPv4Protocol) {
        const unsigned char network[4] = {
            static_cast<unsigned char>(v4 >> 24), static_cast<unsigned char>(v4 >> 16),
            static_cast<unsigned char>(v4 >> 8), static_cast<unsigned char>(v4)};
        std::memcpy(bytes, network, 4);
        length = 4;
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

} // namespace

bool loopbackPeerOwner(const QHostAddress &peer, quint16 peerPort, const QHostAddress &local,
                       quint16 localPort, uid_t *owner) {
    const bool v4 = peer.protocol() == QAbstractSocket::IPv4Protocol;
    QFile table(v4 ? QStringLiteral("/proc/net/tcp") : QStringLiteral("/proc/net/tcp6"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The client's socket: its own end is our peer, its remote end is us.
    const QByteArray clientEnd = kernelForm(peer, peerPort);
    const QByteArray serverEnd = kernelForm(local, localPort);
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

} // namespace readerdesk
