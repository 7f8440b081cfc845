#pragma once

#include "HandshakeGate.h"
#include "LogLimiter.h"
#include "ServiceMessages.h"
#include "ServiceSettings.h"
#include "StationEvents.h"

#include <QElapsedTimer>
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
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace readerdesk {

// The local reader service: a WebSocket endpoint ws://127.0.0.1:<port>/v1/station (and
// [::1]) through which pages of the listed origins receive what the window shows and ask
// for Read, Stop and the station's state. It lives on a thread of its own (see
// ReaderServiceHost); its slots take the window's events as queued copies, and its two
// signals are the only way a page's command reaches the window.
//
// It listens on 127.0.0.1 and [::1] or on neither: on a port below
// ip_unprivileged_port_start that it cannot bind itself it takes both sockets from the
// helper readerdesk-listen. A connection is judged before the handshake is answered: the
// loopback and the peer's user (this process's own) as soon as it is accepted, before a
// byte of it is read; then room for its head, the request head (HandshakeGate), then room
// (at most kMaxConnections). Refused requests get an HTTP error and are closed. Each
// decision is a log line with the origin, refusals and drops at most once a minute per
// reason; nothing of a card is ever logged or kept. Everything queued for a page counts
// against its backlog, and a page's commands against a token bucket.
class ReaderService : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxConnections = 8;
    static constexpr int kMaxFrameBytes = 4096;
    // Unsent bytes a page may have waiting before it counts as not reading and is dropped.
    static constexpr qint64 kMaxBacklogBytes = 512 * 1024;
    static constexpr int kHeadTimeoutMs = 5000;
    // A page's commands: 20 a second, 40 at once; over that it is closed (1008).
    static constexpr double kCommandsPerSecond = 20.0;
    static constexpr double kCommandBurst = 40.0;
    // What Qt reads of a connection at a time: also bounds what Qt writes back (pongs) for
    // one read before the backlog is looked at again.
    static constexpr qint64 kReadBufferBytes = 64 * 1024;

    // Why listen() failed: the window and the desktop say it in words.
    enum class ListenFailure { None, InUse, NotAllowed, Other };

    // Shown once per origin, at its first accepted connection: summary, body.
    using Notifier = std::function<void(const QString &origin)>;

    ReaderService(ServiceSettings settings, StationState state, QObject *parent = nullptr);
    ~ReaderService() override;

    // Call before the service's thread starts. By default a desktop notification.
    void setNotifier(Notifier notifier) { m_notifier = std::move(notifier); }

    // Starts listening on both loopback addresses, or on neither (false, said in the log;
    // listenFailure() says why). Call on the thread the service lives in.
    bool listen();
    ListenFailure listenFailure() const { return m_listenFailure; }
    // Closes every connection and stops listening, then fulfils the future of shutDown().
    // Call on the thread the service lives in.
    Q_INVOKABLE void shutdown();
    // Ready once shutdown() has run. Take it before the service's thread starts.
    std::future<void> shutDown() { return m_shutDown.get_future(); }

public slots:
    void showCard(const readerdesk::ShownCard &card);
    void showFingerprint(const readerdesk::FingerprintOutcome &outcome);
    void setReading(bool reading);
    // Every page hears the new state as a status.
    void setReaderReady(bool ready);

signals:
    void startRequested();
    void stopRequested();

private:
    struct Client {
        QPointer<QTcpSocket> tcp; // the connection under the WebSocket, for its backlog
        QString origin;
        double tokens = kCommandBurst; // the page's command bucket
        qint64 filledAt = 0;           // when it was last filled (m_clock, ms)
    };
    using PeerKey = std::pair<QString, quint16>;

    bool takeListeners(QTcpServer *v4, QTcpServer *v6, QString *why);
    void accept(QTcpServer *server);
    void screen(QTcpSocket *socket);
    void handshaken();
    bool withinRate(QWebSocket *socket);
    void answer(QWebSocket *socket, const QString &message);
    void send(QWebSocket *socket, const QString &text);
    // Drops a page whose backlog is over kMaxBacklogBytes; true when it did.
    bool checkBacklog(QWebSocket *socket);
    void drop(QWebSocket *socket, const QString &why);
    void broadcast(const QString &text);
    void refuse(QTcpSocket *socket, int status, const QString &origin, const QString &reason);
    // A refusal or drop line, at most one a minute for each reason.
    void logLimited(const QString &reason, const QString &line);
    void logCounted();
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
    ListenFailure m_listenFailure = ListenFailure::None;
    QElapsedTimer m_clock;
    LogLimiter m_logLimiter;
    QTimer *m_logTimer = nullptr;
    std::promise<void> m_shutDown;
    bool m_isShutDown = false;
};

} // namespace readerdesk
