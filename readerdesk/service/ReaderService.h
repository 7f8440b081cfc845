#pragma once

#include "HandshakeGate.h"
#include "ServiceMessages.h"
#include "ServiceSettings.h"
#include "StationEvents.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <future>
#include <utility>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace readerdesk {

// The local reader service: a WebSocket endpoint ws://127.0.0.1:<port>/v1/station (and
// [::1]) through which pages of the listed origins receive what the window shows and ask
// for Read, Stop and the station's state. It lives on a thread of its own (see
// ReaderServiceHost); its slots take the window's events as queued copies, and its two
// signals are the only way a page's command reaches the window.
//
// A connection is judged before the handshake is answered: the loopback, the peer's user
// (this process's own), then the request head (HandshakeGate), then room (at most
// kMaxConnections). Refused requests get an HTTP error and are closed. Each decision is
// one log line with the origin; nothing of a card is ever logged or kept.
class ReaderService : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxConnections = 8;
    static constexpr int kMaxFrameBytes = 4096;
    // Unsent bytes a page may have waiting before it counts as not reading and is dropped.
    static constexpr qint64 kMaxBacklogBytes = 512 * 1024;
    static constexpr int kHeadTimeoutMs = 5000;

    // Shown once per origin, at its first accepted connection: summary, body.
    using Notifier = std::function<void(const QString &origin)>;

    ReaderService(ServiceSettings settings, StationState state, QObject *parent = nullptr);
    ~ReaderService() override;

    // Call before the service's thread starts. By default a desktop notification.
    void setNotifier(Notifier notifier) { m_notifier = std::move(notifier); }

    // Starts listening on both loopback addresses; false when the IPv4 one cannot be had
    // (said in the log). Call on the thread the service lives in.
    bool listen();
    // Closes every connection and stops listening, then fulfils the future of shutDown().
    // Call on the thread the service lives in.
    Q_INVOKABLE void shutdown();
    // Ready once shutdown() has run. Take it before the service's thread starts.
    std::future<void> shutDown() { return m_shutDown.get_future(); }

public slots:
    void showCard(const readerdesk::ShownCard &card);
    void showFingerprint(const readerdesk::FingerprintOutcome &outcome);
    void setReading(bool reading);

signals:
    void startRequested();
    void stopRequested();

private:
    struct Client {
        QPointer<QTcpSocket> tcp; // the connection under the WebSocket, for its backlog
        QString origin;
    };
    using PeerKey = std::pair<QString, quint16>;

    void accept(QTcpServer *server);
    void screen(QTcpSocket *socket);
    void handshaken();
    void answer(QWebSocket *socket, const QString &message);
    void send(QWebSocket *socket, const QString &text);
    void broadcast(const QString &text);
    void refuse(QTcpSocket *socket, int status, const QString &origin, const QString &reason);
    int connectionCount() const;

    ServiceSettings m_settings;
    HandshakeGate m_gate;
    StationState m_state;
    Notifier m_notifier;
    QList<QTcpServer *> m_listeners;
    QWebSocketServer *m_handshakes = nullptr;
    QSet<QTcpSocket *> m_screening;        // waiting for the request head
    QHash<PeerKey, Client> m_handshaking;  // handed to the handshake, by peer
    QHash<QWebSocket *, Client> m_clients; // open
    QSet<QString> m_notified;
    std::promise<void> m_shutDown;
    bool m_isShutDown = false;
};

} // namespace readerdesk
