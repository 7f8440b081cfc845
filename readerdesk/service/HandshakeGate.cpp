/*
 * Finds the end of an HTTP request head in the bytes received so far, judges the complete head and
 * builds the answer for a refusal. The judgement starts as a 403 and turns into an approval at the
 * very end, after request line, path, Host and Origin have passed in that order.
 */
#include "HandshakeGate.h"

#include <QList>

namespace readerdesk {

HandshakeGate::HandshakeGate(QStringList origins, quint16 port)
    : m_origins(std::move(origins)), m_port(port) {}

// The four bytes of the empty line count towards the limit: found at index 8188 the head is 8192
// bytes and passes, at 8189 it gives -1. A full buffer without an empty line also gives -1, so a
// caller does not wait for ever.
int HandshakeGate::headLength(const QByteArray &data) {
    const int end = data.indexOf("\r\n\r\n");
    if (end >= 0 && end + 4 <= kHeadLimit)
        return end + 4;
    return data.size() >= kHeadLimit ? -1 : 0;
}

QString HandshakeGate::printable(const QByteArray &text) {
    QString out;
    for (const char c : text.left(200))
        out.append(c >= 0x20 && c < 0x7f ? QChar::fromLatin1(c) : QLatin1Char('?'));
    return out;
}

HandshakeGate::Verdict HandshakeGate::judge(const QByteArray &head) const {
    Verdict verdict;
    verdict.origin = QStringLiteral("-");
    verdict.status = 403;
    const QList<QByteArray> lines = head.split('\n');
    QList<QByteArray> hosts, origins;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "host")
            hosts.append(value);
        else if (name == "origin")
            origins.append(value);
    }
    // Set before any check, so that refusals for other reasons still carry the origin for the log.
    if (origins.size() == 1)
        verdict.origin = printable(origins.first());

    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    if (request.size() != 3 || request[0] != "GET" || !request[2].startsWith("HTTP/1.")) {
        verdict.reason = QStringLiteral("not a WebSocket request");
        verdict.status = 400;
        return verdict;
    }
    if (request[1] != "/v1/station") {
        verdict.reason = QStringLiteral("unknown path");
        verdict.status = 404;
        return verdict;
    }
    const QByteArray port = ':' + QByteArray::number(m_port);
    // The port is part of the comparison: with port 9000, "localhost:9000" passes, while
    // "localhost" alone or two Host headers do not.
    const bool loopbackHost =
        hosts.size() == 1 && (hosts[0] == "127.0.0.1" + port || hosts[0] == "[::1]" + port ||
                              hosts[0].toLower() == "localhost" + port);
    if (!loopbackHost) {
        verdict.reason = QStringLiteral("Host is not the loopback with the service's port");
        return verdict;
    }
    if (origins.isEmpty()) {
        verdict.reason = QStringLiteral("no Origin");
        return verdict;
    }
    // Compares the origin as sent, case included, not the shortened printable form kept for the
    // log.
    if (origins.size() > 1 || !m_origins.contains(QString::fromLatin1(origins.first()))) {
        verdict.reason = QStringLiteral("origin not listed");
        return verdict;
    }
    verdict.allowed = true;
    verdict.status = 0;
    return verdict;
}

QByteArray HandshakeGate::refusal(int status) {
    QByteArray line;
    switch (status) {
    case 400:
        line = "400 Bad Request";
        break;
    case 404:
        line = "404 Not Found";
        break;
    case 503:
        line = "503 Service Unavailable";
        break;
    default:
        line = "403 Forbidden";
        break;
    }
    return "HTTP/1.1 " + line + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

} // namespace readerdesk
