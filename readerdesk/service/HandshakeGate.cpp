#include "HandshakeGate.h"

#include <QList>

namespace readerdesk {

namespace {

// A control byte other than HT anywhere in a line (its CR of the CRLF aside): Qt's own
// parser stops at a NUL, so "Origin: <listed>\0<anything>" would pass as the listed one.
bool hasControlByte(const QByteArray &line) {
    const int end = line.endsWith('\r') ? line.size() - 1 : line.size();
    for (int i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return true;
    }
    return false;
}

// A Sec-WebSocket-Key: the base64 form of 16 bytes, 24 characters ending in "==".
bool isKey(const QByteArray &value) {
    if (value.size() != 24 || !value.endsWith("=="))
        return false;
    for (int i = 0; i < 22; ++i) {
        const char c = value[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/'))
            return false;
    }
    return true;
}

} // namespace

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
    QList<QByteArray> hosts, origins, upgrades, keys, versions;
    QList<QByteArray> connectionTokens;
    bool control = false;
    for (int i = 0; i < lines.size(); ++i) {
        control = control || hasControlByte(lines[i]);
        if (i == 0)
            continue;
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
        else if (name == "upgrade")
            upgrades.append(value);
        else if (name == "sec-websocket-key")
            keys.append(value);
        else if (name == "sec-websocket-version")
            versions.append(value);
        else if (name == "connection")
            for (const QByteArray &token : value.split(','))
                connectionTokens.append(token.trimmed().toLower());
    }
    if (origins.size() == 1)
        verdict.origin = printable(origins.first());

    const auto refused = [&verdict](int status, const char *reason) {
        verdict.status = status;
        verdict.reason = QLatin1String(reason);
        return verdict;
    };
    // The request line exactly: three parts, one blank between them, nothing around.
    QByteArray requestLine = lines.value(0);
    if (requestLine.endsWith('\r'))
        requestLine.chop(1);
    const QList<QByteArray> request = requestLine.split(' ');
    if (request.size() != 3 || request[0] != "GET" || !request[2].startsWith("HTTP/"))
        return refused(400, "not a WebSocket request");
    if (request[2] != "HTTP/1.1")
        return refused(400, "not HTTP/1.1");
    if (control)
        return refused(400, "control byte in the request head");
    if (request[1] != "/v1/station")
        return refused(404, "unknown path");
    const QByteArray port = ':' + QByteArray::number(m_port);
    const bool loopbackHost =
        hosts.size() == 1 && (hosts[0] == "127.0.0.1" + port || hosts[0] == "[::1]" + port ||
                              hosts[0].toLower() == "localhost" + port);
    if (!loopbackHost)
        return refused(403, "Host is not the loopback with the service's port");
    if (origins.isEmpty())
        return refused(403, "no Origin");
    if (origins.size() > 1 || !m_origins.contains(QString::fromLatin1(origins.first())))
        return refused(403, "origin not listed");
    // What the WebSocket handshake itself would fail, answered here: it would close the
    // connection without a word.
    if (upgrades.size() != 1 || upgrades[0].toLower() != "websocket")
        return refused(400, "no Upgrade: websocket");
    if (!connectionTokens.contains("upgrade"))
        return refused(400, "no Connection: upgrade");
    if (keys.size() != 1 || !isKey(keys[0]))
        return refused(400, "no valid Sec-WebSocket-Key");
    if (versions.isEmpty())
        return refused(400, "no Sec-WebSocket-Version");
    if (versions.size() != 1 || versions[0] != "13")
        return refused(426, "Sec-WebSocket-Version other than 13");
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
    case 426:
        // The one version this service speaks, as the handshake asks a server to say.
        line = "426 Upgrade Required\r\nSec-WebSocket-Version: 13";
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
