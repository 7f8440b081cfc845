#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QWebSocket>

// A web page as the service sees it: a WebSocket client with an Origin, keeping every
// object it receives. Runs on the test's thread; wait for its state with RD_TRY_EQ.
class PageClient {
public:
    PageClient(quint16 port, const QString &origin);
    ~PageClient();

    QAbstractSocket::SocketState state() const { return m_socket.state(); }
    // The first object of `type` received after the `skip` first ones; empty on timeout.
    QJsonObject waitFor(const QString &type, int skip = 0);
    int count(const QString &type) const;
    void send(const QByteArray &text) { m_socket.sendTextMessage(QString::fromUtf8(text)); }

    QWebSocket &socket() { return m_socket; }
    QList<QJsonObject> received;

private:
    QWebSocket m_socket;
};

// The whole head of the answer to `request`, sent on a connection of its own; empty when
// nothing came.
QByteArray answerHead(quint16 port, const QByteArray &request);

// The status line the service answers a hand-made opening request with ("HTTP/1.1 101
// Switching Protocols", "HTTP/1.1 403 Forbidden", ...); empty when nothing came.
QByteArray openingAnswer(quint16 port, const QByteArray &request);

// An opening request for /v1/station with the given Host and (unless empty) Origin.
QByteArray openingRequest(const QByteArray &host, const QByteArray &origin,
                          const QByteArray &path = "/v1/station");

// A port on 127.0.0.1 that nothing listens on just now.
quint16 freeLoopbackPort();
