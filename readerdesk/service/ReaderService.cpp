#include "ReaderService.h"

#include "LoopbackListeners.h"
#include "PageCommand.h"
#include "PeerOwner.h"

#include "shell/DesktopNotice.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

#include <unistd.h>

namespace readerdesk {

namespace {

// Kernel buffer for what a page has not read yet: small, so that a page that stops
// reading shows in the backlog soon instead of hiding megabytes in the kernel.
constexpr int kSendBufferBytes = 64 * 1024;

void log(const QString &line) {
    qDebug().noquote() << line;
}

// A message as the text frame's string, made once however many pages it goes to.
QString frameOf(const QJsonObject &message) {
    return QString::fromUtf8(messages::text(message));
}

} // namespace

ReaderService::ReaderService(ServiceSettings settings, StationState state, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_gate(m_settings.origins, m_settings.port),
      m_state(state), m_notifier([](const QString &origin) {
          showDesktopNotice(QStringLiteral("身份证阅读器：网页已连接"),
                            QStringLiteral("%1 现在可以收到读卡结果。").arg(origin));
      }) {
    m_clock.start();
    m_logTimer = new QTimer(this);
    m_logTimer->setSingleShot(true);
    connect(m_logTimer, &QTimer::timeout, this, &ReaderService::logCounted);
}

ReaderService::~ReaderService() = default;

bool ReaderService::listen() {
    m_handshakes =
        new QWebSocketServer(QStringLiteral("ReaderDesk"), QWebSocketServer::NonSecureMode, this);
    m_handshakes->setMaxPendingConnections(kMaxConnections);
    connect(m_handshakes, &QWebSocketServer::newConnection, this, &ReaderService::handshaken);

    auto *v4 = new QTcpServer(this);
    auto *v6 = new QTcpServer(this);
    QString why;
    if (!takeListeners(v4, v6, &why)) {
        // One address alone would leave the other to whoever takes it: a page that asks
        // for localhost might reach an impostor. Neither, then, and said.
        log(QStringLiteral("Service cannot listen on 127.0.0.1 and ::1 port %1, so on neither: "
                           "%2")
                .arg(m_settings.port)
                .arg(why));
        delete v4;
        delete v6;
        shutdown();
        return false;
    }
    for (QTcpServer *server : {v4, v6}) {
        server->setMaxPendingConnections(kMaxConnections);
        connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
        m_listeners.append(server);
    }
    log(QStringLiteral("Service listening on port %1 for %2")
            .arg(m_settings.port)
            .arg(m_settings.origins.join(QLatin1Char(' '))));
    return true;
}

bool ReaderService::takeListeners(QTcpServer *v4, QTcpServer *v6, QString *why) {
    const int unprivilegedStart = unprivilegedPortStart();
    const quint16 port = m_settings.port;
    if (port >= unprivilegedStart)
        log(QStringLiteral("Service port %1 is one any user may take (ip_unprivileged_port_start "
                           "is %2): another user's program may hold it while no station does")
                .arg(port)
                .arg(unprivilegedStart));
    if (v4->listen(QHostAddress::LocalHost, port) && v6->listen(QHostAddress::LocalHostIPv6, port))
        return true;
    const QTcpServer *failed = v4->isListening() ? v6 : v4;
    *why = QStringLiteral("%1: %2").arg(
        failed == v4 ? QStringLiteral("127.0.0.1") : QStringLiteral("::1"), failed->errorString());
    const bool inUse = failed->serverError() == QAbstractSocket::AddressInUseError;
    v4->close();
    v6->close();
    if (port >= unprivilegedStart || m_settings.listenHelper.isEmpty()) {
        m_listenFailure = inUse ? ListenFailure::InUse : ListenFailure::Other;
        return false;
    }
    // A privileged port: the helper binds it (its file capability, nothing else).
    const HelperListeners helper = listenersFromHelper(m_settings.listenHelper, port);
    switch (helper.outcome) {
    case HelperListeners::Taken:
        if (v4->setSocketDescriptor(helper.ipv4) && v6->setSocketDescriptor(helper.ipv6)) {
            log(QStringLiteral("Service sockets for port %1 from %2")
                    .arg(port)
                    .arg(m_settings.listenHelper));
            return true;
        }
        *why = QStringLiteral("the helper's sockets cannot be used: %1")
                   .arg(v4->isListening() ? v6->errorString() : v4->errorString());
        if (!v4->isListening())
            ::close(helper.ipv4);
        if (!v6->isListening())
            ::close(helper.ipv6);
        v4->close();
        v6->close();
        m_listenFailure = ListenFailure::Other;
        return false;
    case HelperListeners::InUse:
        m_listenFailure = ListenFailure::InUse;
        break;
    case HelperListeners::NotAllowed:
        m_listenFailure = ListenFailure::NotAllowed;
        break;
    case HelperListeners::Refused:
        m_listenFailure = ListenFailure::Other;
        break;
    }
    *why = QStringLiteral("%1; the helper: %2").arg(*why, helper.why);
    return false;
}

// Each container is copied and emptied before its sockets are destroyed: abort() can emit
// disconnected at once, and the handlers must then find nothing to remove or delete. Listeners go
// first, so no new connection comes in meanwhile. Also runs when listen() fails.
void ReaderService::shutdown() {
    for (QTcpServer *server : qAsConst(m_listeners))
        delete server;
    m_listeners.clear();
    const QList<QWebSocket *> open = m_clients.keys();
    m_clients.clear();
    for (QWebSocket *socket : open) {
        socket->abort();
        delete socket;
    }
    const QSet<QTcpSocket *> screening = m_screening;
    m_screening.clear();
    for (QTcpSocket *socket : screening)
        delete socket;
    const QList<Client> handshaking = m_handshaking.values();
    m_handshaking.clear();
    // These sockets have no parent, so they are deleted here by hand; the pointer is null if the
    // socket has already gone, which delete accepts.
    for (const Client &client : handshaking)
        delete client.tcp.data();
    delete m_handshakes; // with the connections still in its handshake
    m_handshakes = nullptr;
    // A promise may be fulfilled only once, so the flag lets shutdown() be called again.
    if (!m_isShutDown) {
        m_isShutDown = true;
        m_shutDown.set_value();
    }
}

// Sockets still being screened are not counted; accept() holds them to a limit of their own, so
// clients that send no request cannot use up the places of connected pages.
int ReaderService::connectionCount() const {
    return m_clients.size() + m_handshaking.size();
}

void ReaderService::accept(QTcpServer *server) {
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        socket->setParent(this);
        // What Qt reads ahead of the gate and the handshake, and so what it answers at once.
        socket->setReadBufferSize(kReadBufferBytes);
        if (!socket->peerAddress().isLoopback()) {
            socket->abort();
            socket->deleteLater();
            logLimited(QStringLiteral("not from the loopback"),
                       QStringLiteral("Service connection refused: origin - (not from the "
                                      "loopback)"));
            continue;
        }
        // Whose it is, before a byte is read: another user's connection never takes one of
        // the places of this user's pages, not even while its head is awaited.
        uid_t owner = 0;
        if (!loopbackPeerOwner(socket->peerAddress(), socket->peerPort(), socket->localAddress(),
                               socket->localPort(), &owner)) {
            refuse(socket, 403, QStringLiteral("-"), QStringLiteral("owner of the peer unknown"));
            continue;
        }
        if (owner != ::getuid()) {
            refuse(socket, 403, QStringLiteral("-"),
                   QStringLiteral("another user's connection (uid %1)").arg(owner));
            continue;
        }
        if (m_screening.size() >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            logLimited(QStringLiteral("too many connections"),
                       QStringLiteral("Service connection refused: origin - (too many "
                                      "connections)"));
            continue;
        }
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
        m_screening.insert(socket);
        // A request head that does not come in time is refused like a bad one.
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, socket] {
            if (m_screening.remove(socket))
                refuse(socket, 400, QStringLiteral("-"), QStringLiteral("no request in time"));
        });
        timer->start(kHeadTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { screen(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (m_screening.remove(socket))
                socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            screen(socket);
    }
}

void ReaderService::screen(QTcpSocket *socket) {
    if (!m_screening.contains(socket))
        return;
    // Only looked at: the handshake reads the same bytes again.
    const QByteArray data = socket->peek(HandshakeGate::kHeadLimit);
    const int length = HandshakeGate::headLength(data);
    if (length == 0)
        return;
    m_screening.remove(socket);
    socket->disconnect(this);
    qDeleteAll(socket->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly));
    if (length < 0) {
        refuse(socket, 400, QStringLiteral("-"), QStringLiteral("request head too long"));
        return;
    }
    const HandshakeGate::Verdict verdict = m_gate.judge(data.left(length));
    if (!verdict.allowed) {
        refuse(socket, verdict.status, verdict.origin, verdict.reason);
        return;
    }
    if (connectionCount() >= kMaxConnections) {
        refuse(socket, 503, verdict.origin, QStringLiteral("too many connections"));
        return;
    }
    const PeerKey key{socket->peerAddress().toString(), socket->peerPort()};
    m_handshaking.insert(key, Client{socket, verdict.origin});
    // A handshake that fails is answered and closed by QWebSocketServer; the connection is
    // still ours then (one that succeeds left m_handshaking in handshaken()).
    connect(socket, &QObject::destroyed, this, [this, key] { m_handshaking.remove(key); });
    connect(socket, &QTcpSocket::disconnected, this, [this, key, socket] {
        if (m_handshaking.remove(key))
            socket->deleteLater();
    });
    socket->setParent(nullptr);
    m_handshakes->handleConnection(socket);
}

void ReaderService::handshaken() {
    while (QWebSocket *socket = m_handshakes->nextPendingConnection()) {
        const PeerKey key{socket->peerAddress().toString(), socket->peerPort()};
        Client client = m_handshaking.take(key);
        if (client.tcp.isNull()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
        socket->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
        client.filledAt = m_clock.elapsed();
        m_clients.insert(socket, client);
        log(QStringLiteral("Service connection accepted: origin %1").arg(client.origin));
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &message) {
                    if (withinRate(socket))
                        answer(socket, message);
                });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket] {
            if (withinRate(socket))
                send(socket, frameOf(messages::error(QStringLiteral("bad_request"),
                                                     QStringLiteral("text frames only"))));
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_clients.remove(socket);
            socket->deleteLater();
        });
        // Qt answers a ping itself, into the same backlog: looked at after each read (the
        // WebSocket reads in a queued call, so this one, queued after it, comes later) and
        // each write.
        connect(
            client.tcp.data(), &QTcpSocket::readyRead, socket,
            [this, socket] { checkBacklog(socket); }, Qt::QueuedConnection);
        connect(client.tcp.data(), &QTcpSocket::bytesWritten, socket,
                [this, socket] { checkBacklog(socket); });
        send(socket, frameOf(messages::hello(m_state)));
        if (!m_notified.contains(client.origin)) {
            m_notified.insert(client.origin);
            if (m_notifier)
                m_notifier(client.origin);
        }
    }
}

bool ReaderService::withinRate(QWebSocket *socket) {
    const auto client = m_clients.find(socket);
    if (client == m_clients.end())
        return false;
    const qint64 now = m_clock.elapsed();
    client->tokens = std::min(kCommandBurst, client->tokens + (now - client->filledAt) *
                                                                  kCommandsPerSecond / 1000.0);
    client->filledAt = now;
    if (client->tokens >= 1.0) {
        client->tokens -= 1.0;
        return true;
    }
    // A page that floods would fill every page's backlog with what its commands cause.
    const QString origin = client->origin;
    m_clients.erase(client);
    logLimited(
        QStringLiteral("too many commands"),
        QStringLiteral("Service connection dropped: origin %1 (too many commands)").arg(origin));
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too many commands"));
    QTimer::singleShot(kHeadTimeoutMs, socket, [socket] { socket->abort(); });
    return false;
}

void ReaderService::answer(QWebSocket *socket, const QString &message) {
    const PageCommand::Kind command = PageCommand::parse(message.toUtf8());
    if (command == PageCommand::Start) {
        if (!m_state.readerReady) {
            send(socket, frameOf(messages::error(QStringLiteral("reader_not_ready"),
                                                 QStringLiteral("no card reader"))));
            return;
        }
        // Already reading: nothing changes (the window holds polling while a card is on
        // screen, and only its own end of the check lets it go); this page hears the state.
        if (m_state.reading) {
            send(socket, frameOf(messages::reading(true)));
            return;
        }
        emit startRequested();
    } else if (command == PageCommand::Stop) {
        if (!m_state.reading) {
            send(socket, frameOf(messages::reading(false)));
            return;
        }
        emit stopRequested();
    } else if (command == PageCommand::Status) {
        send(socket, frameOf(messages::status(m_state)));
    } else {
        send(socket,
             frameOf(messages::error(
                 command == PageCommand::Unknown ? QStringLiteral("unknown_request")
                                                 : QStringLiteral("bad_request"),
                 QStringLiteral("expected {\"type\": \"start\", \"stop\" or \"status\"}"))));
    }
}

void ReaderService::send(QWebSocket *socket, const QString &text) {
    if (!m_clients.contains(socket))
        return;
    socket->sendTextMessage(text);
    checkBacklog(socket);
}

bool ReaderService::checkBacklog(QWebSocket *socket) {
    const auto client = m_clients.constFind(socket);
    // A page that does not read would keep its messages (and Qt's pongs) here without end.
    if (client == m_clients.constEnd() || client->tcp.isNull() ||
        client->tcp->bytesToWrite() <= kMaxBacklogBytes)
        return false;
    drop(socket, QStringLiteral("the page does not read"));
    return true;
}

void ReaderService::drop(QWebSocket *socket, const QString &why) {
    const QString origin = m_clients.value(socket).origin;
    m_clients.remove(socket);
    logLimited(why, QStringLiteral("Service connection dropped: origin %1 (%2)").arg(origin, why));
    socket->abort();
    socket->deleteLater();
}

// Goes over a copy of the keys, since send() can remove a page from m_clients during the loop.
void ReaderService::broadcast(const QString &text) {
    const QList<QWebSocket *> open = m_clients.keys();
    for (QWebSocket *socket : open)
        send(socket, text);
}

void ReaderService::refuse(QTcpSocket *socket, int status, const QString &origin,
                           const QString &reason) {
    logLimited(reason,
               QStringLiteral("Service connection refused: origin %1 (%2)").arg(origin, reason));
    socket->write(HandshakeGate::refusal(status));
    socket->disconnectFromHost();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
    else
        QTimer::singleShot(kHeadTimeoutMs, socket, [socket] { socket->abort(); });
}

void ReaderService::logLimited(const QString &reason, const QString &line) {
    const qint64 now = m_clock.elapsed();
    if (m_logLimiter.admit(reason, line, now)) {
        log(line);
        return;
    }
    if (!m_logTimer->isActive())
        m_logTimer->start(int(std::max<qint64>(0, m_logLimiter.nextDue() - now)));
}

void ReaderService::logCounted() {
    const qint64 now = m_clock.elapsed();
    for (const QString &line : m_logLimiter.due(now))
        log(line);
    const qint64 next = m_logLimiter.nextDue();
    if (next >= 0)
        m_logTimer->start(int(std::max<qint64>(0, next - now)));
}

// Without pages the message is not even built. The card is not stored, so a page that connects
// later does not receive it.
void ReaderService::showCard(const ShownCard &card) {
    if (m_clients.isEmpty())
        return;
    broadcast(frameOf(messages::card(card)));
}

void ReaderService::showFingerprint(const FingerprintOutcome &outcome) {
    broadcast(frameOf(messages::fingerprint(outcome)));
}

// The state is stored before it is sent, so that a page connecting later gets the current value in
// its hello and a status request agrees with it.
void ReaderService::setReading(bool reading) {
    m_state.reading = reading;
    broadcast(frameOf(messages::reading(reading)));
}

void ReaderService::setReaderReady(bool ready) {
    if (m_state.readerReady == ready)
        return;
    m_state.readerReady = ready;
    broadcast(frameOf(messages::status(m_state)));
}

} // namespace readerdesk
