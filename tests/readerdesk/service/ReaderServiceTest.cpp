// The local reader service inside a station on the virtual devices: who may connect
// (a table of opening requests and what each gets), the limits, a page's commands, and
// what a page receives for each kind of card and each fingerprint result.
#include "PageClient.h"

#include "../fingerprint/DeviceKit.h"
#include "../window/WindowFixture.h"
#include "service/ReaderServiceHost.h"
#include "shell/WindowState.h"

#include <QJsonArray>
#include <QJsonDocument>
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

constexpr int kWaitMs = 20000;
const QString kOrigin = QStringLiteral("http://127.0.0.1:8080");

class ReaderServiceTest : public ::testing::Test {
protected:
    void openStation() {
        window = std::make_unique<IDReaderN>();
        window->show();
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
    bool logHas(const std::string &text) {
        return QTest::qWaitFor(
            [&] {
                const auto lines = log.lines();
                return std::any_of(lines.begin(), lines.end(), [&](const std::string &line) {
                    return line.find(text) != std::string::npos;
                });
            },
            kWaitMs);
    }
    std::unique_ptr<PageClient> page(const QString &origin = kOrigin) {
        auto client = std::make_unique<PageClient>(port, origin);
        EXPECT_TRUE(client->waitConnected());
        EXPECT_FALSE(client->waitFor(QStringLiteral("hello")).isEmpty());
        return client;
    }
    QString text(const char *name) { return label(*window, name)->text(); }

    LogCapture log;
    DeviceKit kit;
    quint16 port = freeLoopbackPort();
    QStringList notices;
    std::unique_ptr<IDReaderN> window;
    std::unique_ptr<ReaderServiceHost> host;
};

TEST_F(ReaderServiceTest, WhoMayOpenIt) {
    openStation();
    const QByteArray at = "127.0.0.1:" + QByteArray::number(port);
    const struct {
        const char *what;
        QByteArray request;
        QByteArray answer;
        const char *logged;
    } cases[] = {
        {"listed origin", openingRequest(at, kOrigin.toLatin1()), "HTTP/1.1 101",
         "accepted: origin http://127.0.0.1:8080"},
        {"[::1] as Host",
         openingRequest("[::1]:" + QByteArray::number(port), "https://counter.example.com"),
         "HTTP/1.1 101", "accepted: origin https://counter.example.com"},
        {"unknown origin", openingRequest(at, "https://evil.example"), "HTTP/1.1 403",
         "refused: origin https://evil.example (origin not listed)"},
        {"listed origin with a path", openingRequest(at, kOrigin.toLatin1() + "/"), "HTTP/1.1 403",
         "refused: origin http://127.0.0.1:8080/ (origin not listed)"},
        {"no origin", openingRequest(at, ""), "HTTP/1.1 403", "refused: origin - (no Origin)"},
        {"rebound DNS name",
         openingRequest("evil.example:" + QByteArray::number(port), "http://evil.example"),
         "HTTP/1.1 403", "refused: origin http://evil.example (Host is not the loopback"},
        {"Host without the port", openingRequest("127.0.0.1", kOrigin.toLatin1()), "HTTP/1.1 403",
         "(Host is not the loopback"},
        {"other path", openingRequest(at, kOrigin.toLatin1(), "/v2/station"), "HTTP/1.1 404",
         "(unknown path)"},
        {"control bytes in the origin", openingRequest(at, "http://a\x01\x7f"), "HTTP/1.1 403",
         "refused: origin http://a?? (origin not listed)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(openingAnswer(port, c.request).startsWith(c.answer));
        EXPECT_TRUE(logHas(c.logged));
    }
    // A notice once per origin, at its first accepted connection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return notices.size() == 2; }, kWaitMs));
    EXPECT_EQ(notices, QStringList({kOrigin, QStringLiteral("https://counter.example.com")}));
    const std::unique_ptr<PageClient> again = page();
    EXPECT_EQ(notices.size(), 2);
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
    EXPECT_TRUE(logHas("refused: origin http://127.0.0.1:8080 (another user's connection (uid " +
                       std::to_string(uid) + "))"));
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(ReaderServiceTest, EightPagesAtMostAndOversizeFramesRefused) {
    openStation();
    std::vector<std::unique_ptr<PageClient>> pages;
    for (int i = 0; i < ReaderService::kMaxConnections; ++i)
        pages.push_back(page());
    const QByteArray request =
        openingRequest("127.0.0.1:" + QByteArray::number(port), kOrigin.toLatin1());
    EXPECT_TRUE(openingAnswer(port, request).startsWith("HTTP/1.1 503"));
    EXPECT_TRUE(logHas("refused: origin http://127.0.0.1:8080 (too many connections)"));

    // A frame over 4 KiB closes that page alone (1009: too much data).
    pages[0]->send(QByteArray(ReaderService::kMaxFrameBytes + 1, 'x'));
    ASSERT_TRUE(pages[0]->waitClosed());
    EXPECT_EQ(pages[0]->socket().closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    pages[1]->send(R"({"type":"status"})");
    EXPECT_FALSE(pages[1]->waitFor(QStringLiteral("status")).isEmpty());
    // Its place is free again.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return openingAnswer(port, request).startsWith("HTTP/1.1 101"); }, kWaitMs));
}

// A page that never reads its socket is dropped once its backlog is full; the window and
// the other pages go on.
TEST_F(ReaderServiceTest, APageThatNeverReadsIsDropped) {
    openStation();
    const std::unique_ptr<PageClient> reading = page();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const QByteArray request =
        openingRequest("127.0.0.1:" + QByteArray::number(port), kOrigin.toLatin1());
    ASSERT_EQ(::write(fd, request.constData(), size_t(request.size())), request.size());
    // Masked client frames of {"type":"status"}, written and never read.
    const QByteArray payload = R"({"type":"status"})";
    QByteArray frame;
    frame += char(0x81);
    frame += char(0x80 | payload.size());
    frame += QByteArray(4, '\0'); // a zero mask leaves the payload as it is
    frame += payload;
    QByteArray burst;
    for (int i = 0; i < 200; ++i)
        burst += frame;
    bool dropped = false;
    for (int round = 0; round < 200 && !dropped; ++round) {
        if (::send(fd, burst.constData(), size_t(burst.size()), MSG_NOSIGNAL) < 0)
            dropped = true;
        QTest::qWait(10);
        const auto lines = log.lines();
        dropped = std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
            return line.find("(the page does not read)") != std::string::npos;
        });
    }
    ::close(fd);
    EXPECT_TRUE(dropped);
    // The window's thread was never held, and the reading page still gets answers.
    reading->send(R"({"type":"status"})");
    EXPECT_FALSE(reading->waitFor(QStringLiteral("status")).isEmpty());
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
    EXPECT_TRUE(client->waitFor("reading").value("reading").toBool());
    EXPECT_FALSE(button(*window, "pushButton")->isEnabled()); // as if Read was pressed
    EXPECT_TRUE(button(*window, "pushButton_3")->isEnabled());
    client->send(R"({"type":"status"})");
    EXPECT_TRUE(client->waitFor("status").value("reading").toBool());

    button(*window, "pushButton_3")->click(); // the operator's Stop reaches the page too
    EXPECT_FALSE(client->waitFor("reading", 1).value("reading").toBool());
    client->send(R"({"type":"start"})");
    ASSERT_FALSE(client->waitFor("reading", 2).isEmpty());
    client->send(R"({"type":"stop"})");
    EXPECT_FALSE(client->waitFor("reading", 3).value("reading").toBool());
    EXPECT_TRUE(button(*window, "pushButton")->isEnabled());

    const struct {
        const char *frame;
        const char *error;
    } wrong[] = {{R"({"type":"eject"})", "unknown_request"},
                 {R"({"kind":"start"})", "unknown_request"},
                 {"start", "bad_request"},
                 {"[]", "bad_request"}};
    int errors = 0;
    for (const auto &w : wrong) {
        SCOPED_TRACE(w.frame);
        client->send(w.frame);
        EXPECT_EQ(client->waitFor("error", errors++).value("error").toString(), w.error);
    }
    client->socket().sendBinaryMessage("{}");
    EXPECT_EQ(client->waitFor("error", errors).value("error").toString(), "bad_request");
    EXPECT_EQ(client->socket().state(), QAbstractSocket::ConnectedState);
}

TEST_F(ReaderServiceTest, EachKindOfCardAndAMatch) {
    openStation();
    const std::unique_ptr<PageClient> client = page();
    client->send(R"({"type":"start"})");
    std::vector<unsigned char> fp = kit.enrol(7, 11);
    fp.resize(1024, 0);
    placeCard(vreader::makeCardText(residentCard()), fp);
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
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return text("label_12") == "采集成功，请将手指拿开，\n等待比对结果"; }, kWaitMs));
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

// The results the window shows at the end of a check, from its slots called directly.
TEST_F(ReaderServiceTest, EachFingerprintResult) {
    openStation();
    const std::unique_ptr<PageClient> client = page();
    window->mFPNoSignal(2);
    window->mFPScoreSignal(0.853f);
    window->mFPNoSignal(2);
    window->mFPScoreSignal(0.68f - 1e-6f);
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
        EXPECT_EQ(got.value("score"), e.score);
        EXPECT_EQ(got.value("finger"), e.finger);
    }
    QTest::qWait(300);
    EXPECT_EQ(client->count("fingerprint"), 4);
}

// A scanner that did not start: the card's check cannot run, and the page hears so.
TEST_F(ReaderServiceTest, UnavailableScanner) {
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
    window = std::make_unique<IDReaderN>();
    qunsetenv("READERDESK_SERVICE_ORIGINS");
    qputenv("READERDESK_SERVICE_PORT", QByteArray::number(port));
    EXPECT_EQ(ReaderServiceHost::fromEnvironment(*window), nullptr);
    qputenv("READERDESK_SERVICE_ORIGINS", "  ");
    EXPECT_EQ(ReaderServiceHost::fromEnvironment(*window), nullptr);
    EXPECT_FALSE(window->stationEvents().observed());
    EXPECT_TRUE(openingAnswer(port, openingRequest("127.0.0.1:" + QByteArray::number(port),
                                                   kOrigin.toLatin1()))
                    .isEmpty());
    for (const std::string &line : log.lines())
        EXPECT_EQ(line.find("Service"), std::string::npos) << line;
}

} // namespace
