// The administrator's settings of the local reader service, the bound on its log lines,
// and the objects a page gets for the results only a failing disk produces.
#include "service/ServiceSettings.h"
#include "service/LogLimiter.h"
#include "service/PageCommand.h"
#include "service/ServiceMessages.h"

#include <gtest/gtest.h>

namespace {

using namespace readerdesk;

TEST(ServiceSettingsTest, OriginsAndPort) {
    const struct {
        const char *origins;
        const char *port;
        QStringList listed;
        quint16 expectedPort;
        int problems;
    } cases[] = {
        {"", "", {}, 1011, 0},
        {" \t ", "", {}, 1011, 0},
        {"https://counter.example.com http://localhost:800",
         "",
         {"https://counter.example.com", "http://localhost:800"},
         1011,
         0},
        {"http://127.0.0.1:800\nhttp://127.0.0.1:800", "25000", {"http://127.0.0.1:800"}, 25000, 0},
        {"https://a.example/ file:///x * null https://b.example",
         "",
         {"https://b.example"},
         1011,
         4},
        {"HTTPS://A.example", "", {}, 1011, 1}, // browsers send lower case
        {"https://a.example", "0", {}, 1011, 1},
        {"https://a.example", "65536", {}, 1011, 1},
        {"https://a.example", "24o11", {}, 1011, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.origins) + " | " + c.port);
        QStringList problems;
        const ServiceSettings settings = ServiceSettings::parse(
            QString::fromUtf8(c.origins), QString::fromUtf8(c.port), QString(), 1024, &problems);
        EXPECT_EQ(settings.origins, c.listed);
        EXPECT_EQ(settings.enabled(), !c.listed.isEmpty());
        if (settings.enabled()) {
            EXPECT_EQ(settings.port, c.expectedPort);
        }
        EXPECT_EQ(problems.size(), c.problems) << problems.join('|').toStdString();
    }
}

// A page on the loopback at a port any user may take could be anyone's: such an origin is
// kept only when the administrator confirms it in the second setting.
TEST(ServiceSettingsTest, LoopbackOriginsOnPortsAnyUserMayTake) {
    const struct {
        const char *origin;
        int unprivilegedStart;
        bool kept;     // without confirmation
        bool loopback; // isLoopbackOrigin
    } cases[] = {
        {"http://localhost:8080", 1024, false, true},
        {"http://localhost:1023", 1024, true, true},
        {"http://localhost", 1024, true, true}, // 80
        {"http://localhost", 80, false, true},
        {"https://localhost", 444, true, true}, // 443
        {"https://localhost", 443, false, true},
        {"http://app.localhost:8080", 1024, false, true},
        {"http://127.0.0.1:24080", 1024, false, true},
        {"http://127.8.9.10:5000", 1024, false, true},
        {"http://[::1]:8080", 1024, false, true},
        {"http://[::ffff:127.0.0.1]:8080", 1024, false, true},
        {"http://0.0.0.0:8080", 1024, false, true},
        {"http://[::]:8080", 1024, false, true},
        {"http://128.0.0.1:8080", 1024, true, false},
        {"http://[::2]:8080", 1024, true, false},
        {"https://counter.example.com:8443", 1024, true, false},
        {"http://localhost.example.com:8080", 1024, true, false},
        {"http://127.0.0.1.example.com:8080", 1024, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.origin) + " start " + std::to_string(c.unprivilegedStart));
        const QString origin = QString::fromLatin1(c.origin);
        EXPECT_EQ(ServiceSettings::isLoopbackOrigin(origin), c.loopback);
        QStringList problems;
        ServiceSettings settings =
            ServiceSettings::parse(origin, QString(), QString(), c.unprivilegedStart, &problems);
        EXPECT_EQ(settings.origins, c.kept ? QStringList{origin} : QStringList{});
        ASSERT_EQ(problems.size(), c.kept ? 0 : 1) << problems.join('|').toStdString();
        if (!c.kept) {
            EXPECT_TRUE(problems[0].contains("READERDESK_SERVICE_USER_PORT_ORIGINS"));
            // Confirmed, it is kept, and the log says it was confirmed.
            problems.clear();
            settings = ServiceSettings::parse(origin, QString(), QStringLiteral(" x ") + origin,
                                              c.unprivilegedStart, &problems);
            EXPECT_EQ(settings.origins, QStringList{origin});
            ASSERT_EQ(problems.size(), 1);
            EXPECT_TRUE(problems[0].contains("confirmed")) << problems[0].toStdString();
        }
    }
    // A confirmation lists nothing by itself.
    EXPECT_FALSE(
        ServiceSettings::parse(QString(), QString(), QStringLiteral("http://localhost:8080"), 1024)
            .enabled());
}

// The first line of a reason at once, the rest of its minute counted, then one line for
// them; reasons apart; a quiet reason starts afresh.
TEST(LogLimiterTest, OneLineAMinutePerReason) {
    LogLimiter limiter(60000);
    EXPECT_TRUE(limiter.admit("a", "a 1", 0));
    EXPECT_TRUE(limiter.admit("b", "b 1", 10));
    EXPECT_EQ(limiter.nextDue(), -1);
    for (int i = 2; i <= 5; ++i)
        EXPECT_FALSE(limiter.admit("a", QStringLiteral("a %1").arg(i), 1000 * i));
    EXPECT_EQ(limiter.nextDue(), 60000);
    EXPECT_TRUE(limiter.due(59999).isEmpty());
    EXPECT_EQ(limiter.due(60000), QStringList{"a 5 (3 more in the last minute)"});
    // The summary began a new window: still counted, and one alone is logged as it is.
    EXPECT_FALSE(limiter.admit("a", "a 6", 61000));
    EXPECT_TRUE(limiter.admit("b", "b 2", 61000));
    EXPECT_EQ(limiter.due(120000), QStringList{"a 6"});
    EXPECT_TRUE(limiter.due(180000).isEmpty());
    EXPECT_TRUE(limiter.admit("a", "a 7", 180001));
    // A window that ended with lines counted but not yet summed up keeps counting.
    EXPECT_FALSE(limiter.admit("a", "a 8", 180002));
    EXPECT_FALSE(limiter.admit("a", "a 9", 250000));
    EXPECT_EQ(limiter.due(250000), QStringList{"a 9 (1 more in the last minute)"});
}

// A page's message, read by the service's own strict reader (never Qt's, which leaks on a
// key given twice that holds containers).
TEST(PageCommandTest, WhatAMessageAsksFor) {
    const struct {
        const char *text;
        PageCommand::Kind kind;
    } cases[] = {
        {R"({"type":"start"})", PageCommand::Start},
        {" {\"type\" : \"stop\", \"x\": [1, -2.5e3, true, null, {\"y\": \"\\u00e9\"}]}\n",
         PageCommand::Stop},
        {R"({"type":"st\u0061tus"})", PageCommand::Status},
        {R"({"type":"start","type":"stop"})", PageCommand::Stop}, // the last one counts
        {R"({"type":"start","type":1})", PageCommand::Unknown},
        {R"({"a":[{"":null}],"a":[{"":null}]})", PageCommand::Unknown},
        {R"({"type":"eject"})", PageCommand::Unknown},
        {R"({"type":"\udf82"})", PageCommand::Unknown}, // a lone surrogate half: valid JSON
        {R"({})", PageCommand::Unknown},
        {R"([{"type":"start"}])", PageCommand::Bad},
        {R"({"type":"start"} x)", PageCommand::Bad},
        {R"({"type":"start",})", PageCommand::Bad},
        {R"({"type":"st\@rt"})", PageCommand::Bad},
        {"{\"type\":\"st\tart\"}", PageCommand::Bad},  // a raw control byte in a string
        {"{\"type\":\"\xc3\x28\"}", PageCommand::Bad}, // not UTF-8
        {R"({"n":01})", PageCommand::Bad},
        {"start", PageCommand::Bad},
        {"", PageCommand::Bad},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PageCommand::parse(QByteArray(c.text)), c.kind);
    }
    // Nesting has a limit.
    EXPECT_EQ(PageCommand::parse("{\"a\":" + QByteArray(100, '[') + QByteArray(100, ']') + "}"),
              PageCommand::Bad);
    EXPECT_EQ(PageCommand::parse("{\"a\":" + QByteArray(10, '[') + QByteArray(10, ']') + "}"),
              PageCommand::Unknown);
}

TEST(ServiceMessagesTest, FingerprintsNotStored) {
    FingerprintOutcome outcome{FingerprintOutcome::NotStored};
    outcome.read = 42;
    const QJsonObject object = messages::fingerprint(outcome);
    EXPECT_EQ(
        messages::text(object),
        R"({"finger":null,"read":42,"result":"not_stored","score":null,"type":"fingerprint"})");
}

// The version the build gives the project, not a default of the source.
TEST(ServiceMessagesTest, HelloCarriesTheProjectVersion) {
    const QJsonObject hello = messages::hello(StationState{});
    EXPECT_EQ(hello.value("station").toString(), QStringLiteral(READERDESK_PROJECT_VERSION));
    EXPECT_EQ(hello.value("protocol").toInt(), messages::kProtocolVersion);
}

} // namespace
