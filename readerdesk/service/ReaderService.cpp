#include "ReaderService.h"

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
      }) {}

ReaderService::~ReaderService() = default;

bool ReaderService::listen() {
    m_handshakes =
        new QWebSocketServer(QStringLiteral("ReaderDesk"), QWebSocketServer::NonSecureMode, this);
    m_handshakes->setMaxPendingConnections(kMaxConnections);
    connect(m_handshakes, &QWebSocketServer::newConnection, this, &ReaderService::handshaken);

    for (const QHostAddress &address :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        auto *server = new QTcpServer(this);
        server->setMaxPendingConnections(kMaxConnections);
        if (!server->listen(address, m_settings.port)) {
            log(QStringLiteral("Service cannot listen on %1 port %2: %3")
                    .arg(address.toString())
                    .arg(m_settings.port)
                    .arg(server->errorString()));
            delete server;
            if (address == QHostAddress(QHostAddress::LocalHost)) {
                shutdown();
                return false;
            }
            continue;
        }
        connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
        m_listeners.append(server);
    }
    log(QStringLiteral("Service listening on port %1 for %2")
            .arg(m_settings.port)
            .arg(m_settings.origins.join(QLatin1Char(' '))));
    return true;
}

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
    for (const Client &client : handshaking)
        delete client.tcp.data();
    delete m_handshakes; // with the connections still in its handshake
    m_handshakes = nullptr;
    if (!m_isShutDown) {
        m_isShutDown = true;
        m_shutDown.set_value();
    }
}

int ReaderService::connectionCount() const {
    return m_clients.size() + m_handshaking.size();
}

void ReaderService::accept(QTcpServer *server) {
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        socket->setParent(this);
        if (m_screening.size() >= kMaxConnections || !socket->peerAddress().isLoopback()) {
            log(QStringLiteral("Service connection refused: origin - (%1)")
                    .arg(socket->peerAddress().isLoopback()
                             ? QStringLiteral("too many connections")
                             : QStringLiteral("not from the loopback")));
            socket->abort();
            socket->deleteLater();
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

    uid_t owner = 0;
    if (!loopbackPeerOwner(socket->peerAddress(), socket->peerPort(), socket->localAddress(),
                           socket->localPort(), &owner)) {
        refuse(socket, 403, verdict.origin, QStringLiteral("owner of the peer unknown"));
        return;
    }
    if (owner != ::getuid()) {
        refuse(socket, 403, verdict.origin,
               QStringLiteral("another user's connection (uid %1)").arg(owner));
        return;
    }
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
        const Client client = m_handshaking.take(key);
        if (client.tcp.isNull()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
        socket->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
        m_clients.insert(socket, client);
        log(QStringLiteral("Service connection accepted: origin %1").arg(client.origin));
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &message) { answer(socket, message); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket] {
            send(socket, frameOf(messages::error(QStringLiteral("bad_request"),
                                                 QStringLiteral("text frames only"))));
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            if (m_clients.remove(socket))
                socket->deleteLater();
        });
        send(socket, frameOf(messages::hello(m_state)));
        if (!m_notified.contains(client.origin)) {
            m_notified.insert(client.origin);
            if (m_notifier)
                m_notifier(client.origin);
        }
    }
}

void ReaderService::answer(QWebSocket *socket, const QString &message) {
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    const QString type = document.object().value(QStringLiteral("type")).toString();
    if (type == QLatin1String("start")) {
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
    } else if (type == QLatin1String("stop")) {
        if (!m_state.reading) {
            send(socket, frameOf(messages::reading(false)));
            return;
        }
        emit stopRequested();
    } else if (type == QLatin1String("status")) {
        send(socket, frameOf(messages::status(m_state)));
    } else {
        send(socket,
             frameOf(messages::error(
                 document.isObject() ? QStringLiteral("unknown_request")
                                     : QStringLiteral("bad_request"),
                 QStringLiteral("expected {\"type\": \"start\", \"stop\" or \"status\"}"))));
    }
}

void ReaderService::send(QWebSocket *socket, const QString &text) {
    const auto client = m_clients.constFind(socket);
    if (client == m_clients.constEnd())
        return;
    socket->sendTextMessage(text);
    // A page that does not read would keep its messages here without end.
    if (client->tcp.isNull() || client->tcp->bytesToWrite() <= kMaxBacklogBytes)
        return;
    log(QStringLiteral("Service connection dropped: origin %1 (the page does not read)")
            .arg(client->origin));
    m_clients.remove(socket);
    socket->abort();
    socket->deleteLater();
}

void ReaderService::broadcast(const QString &text) {
    const QList<QWebSocket *> open = m_clients.keys();
    for (QWebSocket *socket : open)
        send(socket, text);
}

void ReaderService::refuse(QTcpSocket *socket, int status, const QString &origin,
                           const QString &reason) {
    log(QStringLiteral("Service connection refused: origin %1 (%2)").arg(origin, reason));
    socket->write(HandshakeGate::refusal(status));
    socket->disconnectFromHost();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
    else
        QTimer::singleShot(kHeadTimeoutMs, socket, [socket] { socket->abort(); });
}

void ReaderService::showCard(const ShownCard &card) {
    if (m_clients.isEmpty())
        return;
    broadcast(frameOf(messages::card(card)));
}

void ReaderService::showFingerprint(const FingerprintOutcome &outcome) {
    broadcast(frameOf(messages::fingerprint(outcome)));
}

void ReaderService::setReading(bool reading) {
    m_state.reading = reading;
    broadcast(frameOf(messages::reading(reading)));
}

} // namespace readerdesk
