// The administrator's settings of the local reader service, and the objects a page gets
// for the results only a failing disk produces.
#include "service/ServiceSettings.h"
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
        {"", "", {}, 24011, 0},
        {" \t ", "", {}, 24011, 0},
        {"https://counter.example.com http://localhost:8080",
         "",
         {"https://counter.example.com", "http://localhost:8080"},
         24011,
         0},
        {"http://127.0.0.1:8080\nhttp://127.0.0.1:8080",
         "25000",
         {"http://127.0.0.1:8080"},
         25000,
         0},
        {"https://a.example/ file:///x * null https://b.example",
         "",
         {"https://b.example"},
         24011,
         4},
        {"HTTPS://A.example", "", {}, 24011, 1}, // browsers send lower case
        {"https://a.example", "0", {}, 24011, 1},
        {"https://a.example", "65536", {}, 24011, 1},
        {"https://a.example", "24o11", {}, 24011, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.origins) + " | " + c.port);
        QStringList problems;
        const ServiceSettings settings = ServiceSettings::parse(
            QString::fromUtf8(c.origins), QString::fromUtf8(c.port), &problems);
        EXPECT_EQ(settings.origins, c.listed);
        EXPECT_EQ(settings.enabled(), !c.listed.isEmpty());
        if (settings.enabled()) {
            EXPECT_EQ(settings.port, c.expectedPort);
        }
        EXPECT_EQ(problems.size(), c.problems) << problems.join('|').toStdString();
    }
}

TEST(ServiceMessagesTest, FingerprintsNotStored) {
    FingerprintOutcome outcome{FingerprintOutcome::NotStored};
    outcome.read = 42;
    const QJsonObject object = messages::fingerprint(outcome);
    EXPECT_EQ(
        messages::text(object),
        R"({"finger":null,"read":42,"result":"not_stored","score":null,"type":"fingerprint"})");
}

} // namespace
