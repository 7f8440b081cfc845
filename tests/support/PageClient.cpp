/*
 * Talks to the station's loopback port in two ways: PageClient as a real WebSocket client that
 * stores each message as a JSON object, and the free functions with raw bytes over a blocking TCP
 * socket, for looking at the HTTP answer itself.
 */
#include "PageClient.h"

#include "Eventually.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

namespace {
int waitMs() {
    return static_cast<int>(readerdesk::test::scaled(readerdesk::test::kStationWait).count());
}
} // namespace

// Returns before the connection is up; opening and receiving go on only while the test's event
// loop runs.
PageClient::PageClient(quint16 port, const QString &origin) : m_socket(origin) {
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
        received.append(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/station").arg(port)));
    m_socket.open(request);
}

PageClient::~PageClient() {
    m_socket.abort();
}

QJsonObject PageClient::waitFor(const QString &type, int skip) {
    QJsonObject found;
    (void)QTest::qWaitFor(
        [&] {
            // Each look rescans the list from its start, so the count begins again at zero. Only a
            // matching type raises it: with skip 1 and types a, b, a, waiting for "a" finds the
            // third object.
            int seen = 0;
            for (const QJsonObject &object : received) {
                if (object.value(QStringLiteral("type")).toString() == type && seen++ == skip) {
                    found = object;
                    return true;
                }
            }
            return false;
        },
        waitMs());
    return found;
}

int PageClient::count(const QString &type) const {
    int n = 0;
    for (const QJsonObject &object : received)
        n += object.value(QStringLiteral("type")).toString() == type;
    return n;
}

QByteArray answerHead(quint16 port, const QByteArray &request) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(waitMs()))
        return {};
    socket.write(request);
    QByteArray answer;
    // The time limit applies to each wait for data, not to the whole answer. Bytes after the head
    // may be included if they came in the same read.
    while (!answer.contains("\r\n\r\n") && socket.waitForReadyRead(waitMs()))
        answer += socket.readAll();
    return answer;
}

QByteArray openingAnswer(quint16 port, const QByteArray &request) {
    const QByteArray answer = answerHead(port, request);
    // Without a line end indexOf gives -1, and left(-1) returns all that came.
    return answer.left(answer.indexOf("\r\n"));
}

QByteArray openingRequest(const QByteArray &host, const QByteArray &origin,
                          const QByteArray &path) {
    QByteArray request = "GET " + path +
                         " HTTP/1.1\r\n"
                         "Host: " +
                         host +
                         "\r\n"
                         "Upgrade: websocket\r\n"
                         "Connection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                         "Sec-WebSocket-Version: 13\r\n";
    if (!origin.isEmpty())
        request += "Origin: " + origin + "\r\n";
    return request + "\r\n";
}

quint16 freeLoopbackPort() {
    // Port 0 lets the system choose. The probe stops listening on return, which frees the port for
    // the caller but does not reserve it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
