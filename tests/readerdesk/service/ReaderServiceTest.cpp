// The local reader service inside a station on the virtual devices: where it listens
// (both loopback addresses or neither), who may connect (a table of opening requests and
// what each gets), other users, the limits, a page's commands, and what a page receives
// for each kind of card and each fingerprint result.
#include "PageClient.h"

#include "LogCapture.h"
#include "SampleCards.h"
#include "StationFixture.h"
#include "service/ReaderServiceHost.h"
#include "service/ServiceBanner.h"
#include "shell/WindowState.h"

#include <VirtualReader.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using namespace readerdesk;

const QString kOrigin = QStringLiteral("http://127.0.0.1:8080");

// A client socket of `family` connected to `address` (text form) at `port`; -1 when not.
int connectedSocket(int family, const char *address, quint16 port) {
    const int fd = ::socket(family, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    int result = -1;
    if (family == AF_INET) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &to.sin_addr);
        result = ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    } else {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(port);
        ::inet_pton(AF_INET6, address, &to.sin6_addr);
        result = ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class ReaderServiceTest : public ::testing::Test, public StationFixture {
protected:
    void openStation() {
        openWindow();
        ServiceSettings settings;
        settings.origins = QStringList{kOrigin, QStringLiteral("https://counter.example.com")};
        settings.port = port;
        host = ReaderServiceHost::start(*window, settings,
                                        [this](const QString &origin) { notices << origin; });
        ASSERT_TRUE(host);
    }
    void TearDown() override {
        host.reset();
        window.reset();
    }
    int logCount(const std::string &text) {
        const auto lines = log.lines();
        return int(std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
            return line.find(text) != std::string::npos;
        }));
    }
    std::unique_ptr<PageClient> page(const QString &origin = kOrigin) {
        auto client = std::make_unique<PageClient>(port, origin);
        RD_EXPECT_TRY_EQ(client->state(), QAbstractSocket::ConnectedState);
        EXPECT_FALSE(client->waitFor(QStringLiteral("hello")).isEmpty());
        return client;
    }

    LogCapture log;
    quint16 port = freeLoopbackPort();
    QStringList notices;
    std::unique_ptr<ReaderServiceHost> host;
};

TEST_F(ReaderServiceTest, WhoMayOpenIt) {
    openStation();
    const QByteArray at = "127.0.0.1:" + QByteArray::number(port);
    const QByteArray listed = openingRequest(at, kOrigin.toLatin1());
    const auto with = [&listed](const QByteArray &from, const QByteArray &to) {
        return QByteArray(listed).replace(from, to);
    };
    // Refusals are logged once a minute per reason: a second one of a reason is counted,
    // not logged (nullptr).
    const struct {
        const char *what;
        QByteArray request;
        QByteArray answer;
        const char *logged;
    } cases[] = {
        {"listed origin", listed, "HTTP/1.1 101", "accepted: origin http://127.0.0.1:8080"},
        {"[::1] as Host",
         openingRequest("[::1]:" + QByteArray::number(port), "https://counter.example.com"),
         "HTTP/1.1 101", "accepted: origin https://counter.example.com"},
        {"unknown origin", openingRequest(at, "https://evil.example"), "HTTP/1.1 403",
         "refused: origin https://evil.example (origin not listed)"},
        {"listed origin with a path", openingRequest(at, kOrigin.toLatin1() + "/"), "HTTP/1.1 403",
         nullptr},
        {"no origin", openingRequest(at, ""), "HTTP/1.1 403", "refused: origin - (no Origin)"},
        {"rebound DNS name",
         openingRequest("evil.example:" + QByteArray::number(port), "http://evil.example"),
         "HTTP/1.1 403", "refused: origin http://evil.example (Host is not the loopback"},
        {"Host without the port", openingRequest("127.0.0.1", kOrigin.toLatin1()), "HTTP/1.1 403",
         nullptr},
        {"other path", openingRequest(at, kOrigin.toLatin1(), "/v2/station"), "HTTP/1.1 404",
         "(unknown path)"},
        {"control bytes in the origin", openingRequest(at, "http://a\x01\x7f"), "HTTP/1.1 400",
         "refused: origin http://a?? (control byte in the request head)"},
        // Qt's own parser stops at the NUL: the listed origin would pass.
        {"NUL after a listed origin", with("8080\r\n", QByteArray("8080\0x\r\n", 8)),
         "HTTP/1.1 400", nullptr},
        {"a bare CR in a line", with("Upgrade: websocket", "Upgrade: web\rsocket"), "HTTP/1.1 400",
         nullptr},
        // What the handshake would fail without a word, answered and logged.
        {"blanks before the method", "\t " + listed, "HTTP/1.1 400", "(not a WebSocket request)"},
        {"HTTP/1.0", with("HTTP/1.1", "HTTP/1.0"), "HTTP/1.1 400",
         "refused: origin http://127.0.0.1:8080 (not HTTP/1.1)"},
        {"no Upgrade", with("Upgrade: websocket\r\n", ""), "HTTP/1.1 400",
         "(no Upgrade: websocket)"},
        {"no upgrade among the tokens", with("Connection: Upgrade", "Connection: keep-alive"),
         "HTTP/1.1 400", "(no Connection: upgrade)"},
        {"upgrade among the tokens", with("Connection: Upgrade", "Connection: keep-alive, Upgrade"),
         "HTTP/1.1 101", nullptr},
        {"a short key", with("dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZQ=="), "HTTP/1.1 400",
         "(no valid Sec-WebSocket-Key)"},
        {"version 8", with("Version: 13", "Version: 8"), "HTTP/1.1 426",
         "(Sec-WebSocket-Version other than 13)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray answer = openingAnswer(port, c.request);
        EXPECT_TRUE(answer.startsWith(c.answer)) << answer.toStdString();
        if (c.logged != nullptr) {
            RD_EXPECT_TRY_GE(logCount(c.logged), 1);
        }
    }
    // The version refused is answered with the one this service speaks.
    EXPECT_TRUE(answerHead(port, with("Version: 13", "Version: 8"))
                    .contains("\r\nSec-WebSocket-Version: 13\r\n"));
    // A notice once per origin, at its first accepted connection.
    RD_EXPECT_TRY_EQ(notices.size(), 2);
    EXPECT_EQ(notices, QStringList({kOrigin, QStringLiteral("https://counter.example.com")}));
    const std::unique_ptr<PageClient> again = page();
    EXPECT_EQ(notices.size(), 2);
}

// A flood of refusals costs one log line per reason within the minute.
TEST_F(ReaderServiceTest, RefusalsAreLoggedOnceAMinutePerReason) {
    openStation();
    const QByteArray at = "127.0.0.1:" + QByteArray::number(port);
    for (int i = 0; i < 30; ++i) {
        const QByteArray origin = "https://evil" + QByteArray::number(i) + ".example";
        ASSERT_TRUE(openingAnswer(port, openingRequest(at, origin)).startsWith("HTTP/1.1 403"));
    }
    ASSERT_TRUE(openingAnswer(port, openingRequest(at, "")).startsWith("HTTP/1.1 403"));
    RD_EXPECT_TRY_GE(logCount("(no Origin)"), 1);
    EXPECT_EQ(logCount("(origin not listed)"), 1);
    EXPECT_EQ(logCount("refused: origin https://evil0.example (origin not listed)"), 1);
}

// Someone else holds the port on one of the two addresses before the station starts: a
// page asking for localhost could reach either, so the station listens on neither and
// says so in the log and on its window.
TEST_F(ReaderServiceTest, AnImpostorOnEitherAddressLeavesTheServiceOff) {
    const struct {
        QHostAddress taken;
        const char *free;
    } cases[] = {{QHostAddress(QHostAddress::LocalHostIPv6), "127.0.0.1"},
                 {QHostAddress(QHostAddress::LocalHost), "::1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.free);
        QTcpServer impostor;
        ASSERT_TRUE(impostor.listen(c.taken, port));
        window = std::make_unique<IDReaderN>();
        window->show();
        ServiceSettings settings;
        settings.origins = QStringList{kOrigin};
        settings.port = port;
        EXPECT_EQ(ReaderServiceHost::start(*window, settings), nullptr);
        const auto *mark = window->findChild<QLabel *>(QStringLiteral("serviceDownMark"));
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->text(), QStringLiteral("网页读卡服务未启动：端口%1已被占用").arg(port));
        RD_EXPECT_TRY_TRUE(mark->isVisible());
        RD_EXPECT_TRY_GE(logCount("Service cannot listen on 127.0.0.1 and ::1 port " +
                                  std::to_string(port) + ", so on neither"),
                         1);
        const int fd = connectedSocket(
            c.taken.protocol() == QAbstractSocket::IPv4Protocol ? AF_INET6 : AF_INET, c.free, port);
        EXPECT_EQ(fd, -1) << "something listens on " << c.free;
        if (fd >= 0)
            ::close(fd);
        window.reset();
    }
    EXPECT_EQ(serviceDownText(ReaderService::ListenFailure::NotAllowed, 1011),
              QStringLiteral(
                  "网页读卡服务未启动：当前用户无权使用端口1011，请管理员将其加入readerdesk组"));
}

// A client of this user on an IPv6 socket that connects to ::ffff:127.0.0.1 reaches the
// IPv4 listener; its owner is found in the IPv6 table.
TEST_F(ReaderServiceTest, AV4MappedClientOfThisUserIsAccepted) {
    openStation();
    const int fd = connectedSocket(AF_INET6, "::ffff:127.0.0.1", port);
    if (fd < 0)
        GTEST_SKIP() << "no IPv6 socket reaches ::ffff:127.0.0.1 here";
    const QByteArray request =
        openingRequest("127.0.0.1:" + QByteArray::number(port), kOrigin.toLatin1());
    ASSERT_EQ(::write(fd, request.constData(), size_t(request.size())), request.size());
    char answer[64] = {};
    // The service answers on its own thread; the test's thread only waits.
    EXPECT_GT(::read(fd, answer, sizeof answer - 1), 0);
    ::close(fd);
    EXPECT_TRUE(QByteArray(answer).startsWith("HTTP/1.1 101")) << answer;
}

// Another local user's process gets nothing: the kernel's owner of its socket differs.
TEST_F(ReaderServiceTest, AnotherUsersClientIsRefused) {
    const passwd *nobody = getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "needs root and the user nobody to run a client as another user";
    openStation();
    const QByteArray request =
        openingRequest("127.0.0.1:" + QByteArray::number(port), kOrigin.toLatin1());
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here on: the client, as nobody.
        char answer[64] = {};
        if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                ::write(fd, request.constData(), size_t(request.size())) == request.size())
                (void)!::read(fd, answer, sizeof answer - 1);
        }
        (void)!::write(pipeEnds[1], answer, sizeof answer);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    char answer[64] = {};
    // The service answers on its own thread; the test's thread only waits.
    ASSERT_EQ(::read(pipeEnds[0], answer, sizeof answer), ssize_t(sizeof answer));
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(QByteArray(answer).startsWith("HTTP/1.1 403")) << answer;
    // Refused before a byte of its head was read: its origin is not known.
    RD_EXPECT_TRY_GE(
        logCount("refused: origin - (another user's connection (uid " + std::to_string(uid) + "))"),
        1);
    EXPECT_TRUE(notices.isEmpty());
}

// Another user's connections that never finish their heads take none of the places of
// this user's pages: all eight still open.
TEST_F(ReaderServiceTest, AnotherUsersHalfOpenConnectionsKeepNoPageOut) {
    const passwd *nobody = getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "needs root and the user nobody to run a client as another user";
    openStation();
    constexpr int kHalfOpen = 3 * ReaderService::kMaxConnections;
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here on: the connections, as nobody, held until told.
        ::close(done[1]);
        char opened = 0;
        if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
            const char half[] = "GET /v1/station HTTP/1.1\r\nHost: 127.0.0.1";
            for (int i = 0; i < kHalfOpen; ++i) {
                const int fd = connectedSocket(AF_INET, "127.0.0.1", port);
                if (fd >= 0 && ::write(fd, half, sizeof half - 1) > 0)
                    ++opened;
            }
        }
        (void)!::write(ready[1], &opened, 1);
        (void)!::read(done[0], &opened, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char opened = 0;
    ASSERT_EQ(::read(ready[0], &opened, 1), 1);
    EXPECT_EQ(opened, kHalfOpen);
    RD_EXPECT_TRY_GE(logCount("(another user's connection (uid " + std::to_string(uid) + "))"), 1);
    std::vector<std::unique_ptr<PageClient>> pages;
    for (int i = 0; i < ReaderService::kMaxConnections; ++i)
        pages.push_back(page());
    EXPECT_EQ(pages.back()->socket().state(), QAbstractSocket::ConnectedState);
    ::close(done[1]);
    ::close(ready[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(logCount("(another user's connection"), 1); // the rest counted
}

TEST_F(ReaderServiceTest, EightPagesAtMostAndOversizeFramesRefused) {
    openStation();
    std::vector<std::unique_ptr<PageClient>> pages;
    for (int i = 0; i < ReaderService::kMaxConnections; ++i)
        pages.push_back(page());
    const QByteArray request =
        openingRequest("127.0.0.1:" + QByteArray::number(port), kOrigin.toLatin1());
    EXPECT_TRUE(openingAnswer(port, request).startsWith("HTTP/1.1 503"));
    RD_EXPECT_TRY_GE(logCount("refused: origin http://127.0.0.1:8080 (too many connections)"), 1);

    // A frame over 4 KiB closes that page alone (1009: too much data).
    pages[0]->send(QByteArray(ReaderService::kMaxFrameBytes + 1, 'x'));
    RD_TRY_EQ(pages[0]->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(pages[0]->socket().closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    pages[1]->send(R"({"type":"status"})");
    EXPECT_FALSE(pages[1]->waitFor(QStringLiteral("status")).isEmpty());
    // Its place is free again.
    RD_EXPECT_TRY_TRUE(openingAnswer(port, request).startsWith("HTTP/1.1 101"));
}

// A page that never reads its socket but sends pings, which Qt answers by itself into the
// page's backlog, is dropped once its backlog is full; the window and the other pages go on.
TEST_F(ReaderServiceTest, APageThatPingsButNeverReadsIsDropped) {
    openStation();
    const std::unique_ptr<PageClient> reading = page();
    const int small = 4096;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const QByteArray request =
        openingRequest("127.0.0.1:" + QByteArray::number(port), kOrigin.toLatin1());
    ASSERT_EQ(::write(fd, request.constData(), size_t(request.size())), request.size());
    // Masked pings of the largest payload a control frame may carry, never a pong read.
    QByteArray frame;
    frame += char(0x89);
    frame += char(0x80 | 125);
    frame += QByteArray(4, '\0'); // a zero mask leaves the payload as it is
    frame += QByteArray(125, 'p');
    QByteArray burst;
    for (int i = 0; i < 400; ++i)
        burst += frame;
    qint64 sent = 0;
    bool dropped = false;
    for (int round = 0; round < 2000 && !dropped; ++round) {
        const ssize_t n =
            ::send(fd, burst.constData(), size_t(burst.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            sent += n;
        else if (errno != EAGAIN && errno != EWOULDBLOCK)
            dropped = true;
        QTest::qWait(2);
        dropped = dropped || logCount("(the page does not read)") > 0;
    }
    ::close(fd);
    EXPECT_TRUE(dropped) << sent << " bytes of pings sent";
    RD_EXPECT_TRY_GE(
        logCount("Service connection dropped: origin http://127.0.0.1:8080 (the page does "
                 "not read)"),
        1);
    // The window's thread was never held, and the reading page still gets answers.
    reading->send(R"({"type":"status"})");
    EXPECT_FALSE(reading->waitFor(QStringLiteral("status")).isEmpty());
}

// A page that floods commands is closed (1008); a page beside it that reads stays, and the
// window saw no more than the bucket lets through.
TEST_F(ReaderServiceTest, ACommandFloodDropsTheFlooderNotAReadingPage) {
    openStation();
    const std::unique_ptr<PageClient> bystander = page();
    const std::unique_ptr<PageClient> flooder = page();
    for (int i = 0; i < 20000; ++i)
        flooder->send(i % 2 ? R"({"type":"stop"})" : R"({"type":"start"})");
    RD_TRY_EQ(flooder->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(flooder->socket().closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    RD_EXPECT_TRY_GE(logCount("Service connection dropped: origin http://127.0.0.1:8080 (too many "
                              "commands)"),
                     1);
    bystander->send(R"({"type":"status"})");
    EXPECT_FALSE(bystander->waitFor(QStringLiteral("status")).isEmpty());
    EXPECT_EQ(bystander->socket().state(), QAbstractSocket::ConnectedState);
    EXPECT_LE(bystander->count(QStringLiteral("reading")), int(ReaderService::kCommandBurst) + 2);
    // A page that keeps to the rate is never closed.
    const std::unique_ptr<PageClient> steady = page();
    for (int i = 0; i < 60; ++i) {
        steady->send(R"({"type":"status"})");
        ASSERT_FALSE(steady->waitFor(QStringLiteral("status"), i).isEmpty());
        QTest::qWait(1000 / int(ReaderService::kCommandsPerSecond) + 5);
    }
    EXPECT_EQ(steady->socket().state(), QAbstractSocket::ConnectedState);
}

TEST_F(ReaderServiceTest, APagesCommands) {
    openStation();
    const std::unique_ptr<PageClient> client = page();
    const QJsonObject hello = client->received.first();
    EXPECT_EQ(hello.value("protocol").toInt(), 1);
    EXPECT_FALSE(hello.value("station").toString().isEmpty());
    EXPECT_TRUE(hello.value("reader_ready").toBool());
    EXPECT_TRUE(hello.value("scanner_ready").toBool());
    EXPECT_FALSE(hello.value("reading").toBool());

    client->send(R"({"type":"start"})");
    // The reading messages are counted from 0 across the test: start gives 0 (true), the
    // operator's Stop 1 (false), the second start 2, the page's stop 3 (false). An extra or
    // missing one would shift the later checks.
    EXPECT_TRUE(client->waitFor("reading").value("reading").toBool());
    EXPECT_FALSE(button(*window, "pushButton")->isEnabled()); // as if Read was pressed
    EXPECT_TRUE(button(*window, "pushButton_3")->isEnabled());
    client->send(R"({"type":"status"})");
    EXPECT_TRUE(client->waitFor("status").value("reading").toBool());

    button(*window, "pushButton_3")->click(); // the operator's Stop reaches the page too
    EXPECT_FALSE(client->waitFor("reading", 1).value("reading").toBool());
    client->send(R"({"type":"start"})");
    // Waiting for this message makes sure that the second start has taken effect before stop is
    // sent.
    ASSERT_FALSE(client->waitFor("reading", 2).isEmpty());
    client->send(R"({"type":"stop"})");
    EXPECT_FALSE(client->waitFor("reading", 3).value("reading").toBool());
    EXPECT_TRUE(button(*window, "pushButton")->isEnabled());

    // A JSON object with an unknown or absent type is an unknown_request; text that is no JSON, or
    // JSON that is no object, is a bad_request.
    const struct {
        const char *frame;
        const char *error;
    } wrong[] = {{R"({"type":"eject"})", "unknown_request"},
                 {R"({"kind":"start"})", "unknown_request"},
                 {"start", "bad_request"},
                 {"[]", "bad_request"}};
    // Errors gather in the client, so each row skips those before it: 0 to 3 for the table, which
    // leaves errors at 4 for the binary frame below.
    int errors = 0;
    for (const auto &w : wrong) {
        SCOPED_TRACE(w.frame);
        client->send(w.frame);
        EXPECT_EQ(client->waitFor("error", errors++).value("error").toString(), w.error);
    }
    client->socket().sendBinaryMessage("{}");
    EXPECT_EQ(client->waitFor("error", errors).value("error").toString(), "bad_request");
    // None of the five errors cost the page its connection.
    EXPECT_EQ(client->socket().state(), QAbstractSocket::ConnectedState);
}

TEST_F(ReaderServiceTest, EachKindOfCardAndAMatch) {
    openStation();
    const std::unique_ptr<PageClient> client = page();
    client->send(R"({"type":"start"})");
    placeCard(vreader::makeCardText(residentCard()), fingerprintBlock(7, 11));
    const QJsonObject resident = client->waitFor("card");
    ASSERT_FALSE(resident.isEmpty());
    EXPECT_EQ(resident.value("kind").toString(), "resident");
    const QJsonObject fields = resident.value("fields").toObject();
    EXPECT_EQ(fields.value("name").toString(), "欧阳娜娜娜娜娜娜");
    EXPECT_EQ(fields.value("id_number").toString(), "110101199001011234");
    EXPECT_EQ(fields.value("sex").toString(), text("sex_label").trimmed());
    EXPECT_EQ(fields.value("ethnicity").toString(), "汉");
    EXPECT_EQ(fields.value("birth_date").toString(), "19900101");
    EXPECT_EQ(fields.value("address").toString(), "北京市东城区景山前街4号");
    EXPECT_EQ(fields.value("issuing_authority").toString(), "北京市公安局东城分局");
    EXPECT_EQ(fields.value("valid_from").toString(), "20200101");
    EXPECT_EQ(fields.value("valid_until").toString(), "20400101");
    EXPECT_EQ(resident.value("expired"), QJsonValue(false)); // read before its end date
    EXPECT_TRUE(resident.value("fingerprints").toBool());
    const QString photo = resident.value("photo").toString();
    ASSERT_TRUE(photo.startsWith("data:image/png;base64,"));
    const QImage decoded = QImage::fromData(
        QByteArray::fromBase64(photo.mid(int(strlen("data:image/png;base64,"))).toLatin1()), "PNG");
    EXPECT_EQ(decoded.size(), QSize(102, 126));

    // The holder's finger, then lifted when the window asks.
    kit.placeFinger(7, 100);
    RD_TRY_EQ(text("label_12"), "采集成功，请将手指拿开，\n等待比对结果");
    kit.liftFinger();
    const QJsonObject match = client->waitFor("fingerprint");
    EXPECT_EQ(match.value("result").toString(), "match");
    EXPECT_EQ(match.value("finger").toString(), "右手拇指");
    EXPECT_EQ(QStringLiteral("比对成功.分数为%1 右手拇指")
                  .arg(match.value("score").toDouble(), 0, 'f', 2),
              text("label_10"));

    placeCard(vreader::makeCardText(residentCard(true)));
    const QJsonObject permit = client->waitFor("card", 1);
    EXPECT_EQ(permit.value("kind").toString(), "permit");
    EXPECT_EQ(permit.value("fields").toObject().value("name").toString(), "陈大文");
    EXPECT_EQ(permit.value("fields").toObject().value("pass_number").toString(), "H12345678");
    EXPECT_EQ(client->waitFor("fingerprint", 1).value("result").toString(), "no_templates");

    placeCard(vreader::makeCardText(foreignerCard()));
    const QJsonObject foreigner = client->waitFor("card", 2);
    EXPECT_EQ(foreigner.value("kind").toString(), "foreigner");
    EXPECT_EQ(foreigner.value("fields").toObject().value("name_en").toString(), "SMITH, JOHN");
    EXPECT_EQ(foreigner.value("fields").toObject().value("name").toString(), "史密斯");
    EXPECT_EQ(foreigner.value("fields").toObject().value("id_number").toString(),
              "USA310012345678");
    EXPECT_FALSE(foreigner.value("fingerprints").toBool());
    QTest::qWait(300);
    EXPECT_EQ(client->count("fingerprint"), 2);

    // A page that connects later hears of no card before it.
    const std::unique_ptr<PageClient> late = page();
    QTest::qWait(300);
    EXPECT_EQ(late->received.size(), 1);
    // Nothing of a card in the log.
    for (const std::string &line : log.lines()) {
        EXPECT_EQ(line.find("110101199001011234"), std::string::npos) << line;
        EXPECT_EQ(line.find("SMITH"), std::string::npos) << line;
    }
}

// A page's start while a card's check runs changes nothing: polling stays held for the
// check, the next card waits, and the check's result is told with its own card's read.
// (Before, the start resumed polling: the next card, a foreigner's, was shown, and the
// first holder's match arrived for it.)
TEST_F(ReaderServiceTest, AStartDuringACheckKeepsTheResultWithItsCard) {
    openStation();
    const std::unique_ptr<PageClient> client = page();
    const std::unique_ptr<PageClient> bystander = page();
    client->send(R"({"type":"start"})");
    ASSERT_TRUE(client->waitFor("reading").value("reading").toBool());
    placeCard(vreader::makeCardText(residentCard()), fingerprintBlock(7, 11));
    const QJsonObject first = client->waitFor("card");
    ASSERT_FALSE(first.isEmpty());
    const qint64 readA = first.value("read").toVariant().toLongLong();
    EXPECT_GE(readA, 1);

    kit.placeFinger(7, 100);
    RD_TRY_EQ(text("label_12"), "采集成功，请将手指拿开，\n等待比对结果");
    client->send(R"({"type":"start"})");
    EXPECT_TRUE(client->waitFor("reading", 1).value("reading").toBool()); // the state, again
    placeCard(vreader::makeCardText(foreignerCard()));
    QTest::qWait(1000); // two polling passes
    EXPECT_EQ(client->count("card"), 1) << "the next card was read during the check";
    EXPECT_EQ(text("tpye_label"), "中华人民共和国居民身份证");

    kit.liftFinger();
    const QJsonObject match = client->waitFor("fingerprint");
    EXPECT_EQ(match.value("result").toString(), "match");
    EXPECT_EQ(match.value("read").toVariant().toLongLong(), readA);

    // Then the foreigner's card, with no result beside it.
    const QJsonObject second = client->waitFor("card", 1);
    EXPECT_EQ(second.value("kind").toString(), "foreigner");
    EXPECT_GT(second.value("read").toVariant().toLongLong(), readA);
    QTest::qWait(500);
    EXPECT_EQ(client->count("fingerprint"), 1);
    EXPECT_TRUE(text("label_10").isEmpty()) << text("label_10").toStdString();
    // The repeated start was this page's own business.
    EXPECT_EQ(bystander->count("reading"), 1);
}

// Stop ends a check: no result comes for its card, and a stop while stopped is answered
// with the state alone.
TEST_F(ReaderServiceTest, AStopEndsTheCheckWithoutAResult) {
    openStation();
    const std::unique_ptr<PageClient> client = page();
    client->send(R"({"type":"stop"})");
    EXPECT_FALSE(client->waitFor("reading").value("reading").toBool());
    client->send(R"({"type":"start"})");
    ASSERT_TRUE(client->waitFor("reading", 1).value("reading").toBool());
    placeCard(vreader::makeCardText(residentCard()), fingerprintBlock(7, 11));
    ASSERT_FALSE(client->waitFor("card").isEmpty());
    kit.placeFinger(7, 100);
    RD_TRY_EQ(text("label_12"), "采集成功，请将手指拿开，\n等待比对结果");
    client->send(R"({"type":"stop"})");
    EXPECT_FALSE(client->waitFor("reading", 2).value("reading").toBool());
    kit.liftFinger();
    QTest::qWait(800);
    EXPECT_EQ(client->count("fingerprint"), 0);
    EXPECT_EQ(text("label_12"), "比对已停止，请重新读卡");
}

// A reader plugged in after start-up and found by the operator's 读取: pages hear that it
// is ready, and a page's start then works.
TEST_F(ReaderServiceTest, AReaderFoundAfterStartUpIsToldToPages) {
    vreader_set_port(0);
    openStation();
    const std::unique_ptr<PageClient> client = page();
    EXPECT_FALSE(client->received.first().value("reader_ready").toBool());
    client->send(R"({"type":"start"})");
    EXPECT_EQ(client->waitFor("error").value("error").toString(), "reader_not_ready");

    vreader_set_port(VREADER_DEFAULT_PORT);
    button(*window, "pushButton")->click();
    EXPECT_TRUE(client->waitFor("status").value("reader_ready").toBool());
    EXPECT_TRUE(client->waitFor("reading").value("reading").toBool());
    client->send(R"({"type":"stop"})");
    EXPECT_FALSE(client->waitFor("reading", 1).value("reading").toBool());
    client->send(R"({"type":"start"})");
    EXPECT_TRUE(client->waitFor("reading", 2).value("reading").toBool());
    EXPECT_FALSE(button(*window, "pushButton")->isEnabled());
}

// The results the window shows at the end of a check, from its slots called directly.
TEST_F(ReaderServiceTest, EachFingerprintResult) {
    openStation();
    const std::unique_ptr<PageClient> client = page();
    // mFPNoSignal gives the finger number and mFPScoreSignal ends the check; 2 comes out as 右手食指,
    // and 0.853 is sent rounded to 0.85.
    window->mFPNoSignal(2);
    window->mFPScoreSignal(0.853f);
    window->mFPNoSignal(2);
    // Just under 0.68, this is a no_match, yet rounded to two decimals it reads 0.68. The page
    // gets the rounded score, and a null finger even though number 2 was signalled before.
    window->mFPScoreSignal(0.68f - 1e-6f);
    // TimedOut and NoFinger both reach the page as timeout.
    window->mFPSignal(FP::TimedOut);
    window->mFPSignal(FP::NoFinger);
    window->mFPSignal(FP::ChangeFinger); // not an end
    const struct {
        const char *result;
        QJsonValue score;
        QJsonValue finger;
    } expected[] = {{"match", 0.85, "右手食指"},
                    {"no_match", 0.68, QJsonValue::Null},
                    {"timeout", QJsonValue::Null, QJsonValue::Null},
                    {"timeout", QJsonValue::Null, QJsonValue::Null}};
    int i = 0;
    for (const auto &e : expected) {
        const QJsonObject got = client->waitFor("fingerprint", i++);
        SCOPED_TRACE(QJsonDocument(got).toJson().toStdString());
        EXPECT_EQ(got.value("result").toString(), e.result);
        // An absent key reads as undefined, which does not equal null, so score and finger must be
        // present in each result, with null where there is no value.
        EXPECT_EQ(got.value("score"), e.score);
        EXPECT_EQ(got.value("finger"), e.finger);
    }
    QTest::qWait(300);
    EXPECT_EQ(client->count("fingerprint"), 4);
}

// A scanner that did not start: the card's check cannot run, and the page hears so.
TEST_F(ReaderServiceTest, UnavailableScanner) {
    // Has to come before openStation, which builds the window; hello then says that the scanner is
    // not ready.
    kit.forceScannerInit(-1);
    openStation();
    ModalBoxCloser boxes;
    const std::unique_ptr<PageClient> client = page();
    EXPECT_FALSE(client->received.first().value("scanner_ready").toBool());
    placeCard(vreader::makeCardText(residentCard()), cardBlock(11, true, 0, false));
    client->send(R"({"type":"start"})");
    EXPECT_EQ(client->waitFor("fingerprint").value("result").toString(), "unavailable");
}

// Off: no origins listed, nothing is made, nothing observes the window, nothing logged.
TEST_F(ReaderServiceTest, OffWithoutOrigins) {
    // openStation is not used, because it starts the host with settings of its own; here
    // fromEnvironment has to decide from the variables.
    window = std::make_unique<IDReaderN>();
    qunsetenv("READERDESK_SERVICE_ORIGINS");
    qputenv("READERDESK_SERVICE_PORT", QByteArray::number(port));
    EXPECT_EQ(ReaderServiceHost::fromEnvironment(*window), nullptr);
    // Only blanks count as no origins, the same as an unset variable.
    qputenv("READERDESK_SERVICE_ORIGINS", "  ");
    EXPECT_EQ(ReaderServiceHost::fromEnvironment(*window), nullptr);
    EXPECT_FALSE(window->stationEvents().observed());
    // With nothing listening on the port, the connection fails and openingAnswer returns an empty
    // array.
    EXPECT_TRUE(openingAnswer(port, openingRequest("127.0.0.1:" + QByteArray::number(port),
                                                   kOrigin.toLatin1()))
                    .isEmpty());
    for (const std::string &line : log.lines())
        EXPECT_EQ(line.find("Service"), std::string::npos) << line;
}

} // namespace
