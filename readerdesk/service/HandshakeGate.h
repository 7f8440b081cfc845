#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace readerdesk {

// Who may open the service, judged on the head of the opening HTTP request before the
// WebSocket handshake answers it: a GET of HTTP/1.1 without control bytes, the path, a
// Host that names the loopback with the service's port (a page on a rebound DNS name sends
// its own), exactly one Origin header equal to a listed origin; then what the handshake
// needs (Upgrade, Connection, Sec-WebSocket-Key, Sec-WebSocket-Version 13), so that every
// request it would fail is answered and logged here.
class HandshakeGate {
public:
    static constexpr int kHeadLimit = 8192;

    struct Verdict {
        bool allowed = false;
        QString origin; // as sent, made safe for a log line; "-" when none was sent
        QString reason; // why it was refused
        int status = 0; // the HTTP status a refusal answers with
    };

    HandshakeGate(QStringList origins, quint16 port);

    // Length of the request head in `data` (up to its empty line), 0 while it is not all
    // there, -1 when it cannot be a head within kHeadLimit bytes.
    static int headLength(const QByteArray &data);

    Verdict judge(const QByteArray &head) const;

    // The whole answer to a refused request.
    static QByteArray refusal(int status);

    // `text` with everything but printable ASCII replaced and cut to 200 characters: what
    // a client sends never breaks a log line.
    static QString printable(const QByteArray &text);

private:
    QStringList m_origins;
    quint16 m_port;
};

} // namespace readerdesk
