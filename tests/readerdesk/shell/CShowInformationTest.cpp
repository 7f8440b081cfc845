#include "shell/CShowInformation.h"
#include "shell/LogMessageHandler.h"

#include <VirtualReader.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// The card polling thread against the virtual reader: its states, the snapshot it
// keeps, and the port it reads on.

namespace {

// Builds the 256-byte text block of a card: UCS-2 fields, low byte first.
class CardText {
public:
    CardText() { std::memset(m_block, 0, sizeof m_block); }
    CardText &put(int offset, int length, const QString &text) {
        const QString padded = text.leftJustified(length / 2, QLatin1Char(' '), true);
        for (int i = 0; i < length / 2; ++i) {
            const ushort unit = padded.at(i).unicode();
            m_block[offset + 2 * i] = static_cast<unsigned char>(unit & 0xFF);
            m_block[offset + 2 * i + 1] = static_cast<unsigned char>(unit >> 8);
        }
        return *this;
    }
    // Resident card (marker blank) or permit (marker 'J'): the one shared layout.
    static CardText resident(const QString &name, QChar marker = QLatin1Char(' ')) {
        CardText card;
        card.put(0, 30, name)
            .put(30, 2, QStringLiteral("1"))
            .put(32, 4, QStringLiteral("01"))
            .put(36, 16, QStringLiteral("19900101"))
            .put(52, 70, QStringLiteral("北京市东城区景山前街4号"))
            .put(122, 36, QStringLiteral("110101199001011234"))
            .put(158, 30, QStringLiteral("北京市公安局东城分局"))
            .put(188, 16, QStringLiteral("20200101"))
            .put(204, 16, QStringLiteral("20400101"))
            .put(248, 2, QString(marker));
        return card;
    }
    static CardText foreigner(const QString &englishName) {
        CardText card;
        card.put(0, 120, englishName)
            .put(120, 2, QStringLiteral("2"))
            .put(122, 30, QStringLiteral("USA310012345678"))
            .put(152, 6, QStringLiteral("USA"))
            .put(158, 30, QStringLiteral("史密斯"))
            .put(188, 16, QStringLiteral("20230501"))
            .put(204, 16, QStringLiteral("20330501"))
            .put(220, 16, QStringLiteral("19850612"))
            .put(236, 4, QStringLiteral("01"))
            .put(240, 8, QStringLiteral("1100"))
            .put(248, 2, QStringLiteral("I"));
        return card;
    }
    void place() const {
        static const unsigned char photo[VREADER_PHOTO_SIZE] = {};
        ASSERT_EQ(vreader_place_card(m_block, photo, nullptr, 0), 0);
    }

private:
    unsigned char m_block[VREADER_TEXT_SIZE];
};

QString trimmed(const QString &s) {
    return s.trimmed();
}

std::string callLog() {
    std::string log(static_cast<size_t>(vreader_call_log(nullptr, 0)) + 1, '\0');
    vreader_call_log(log.data(), static_cast<int>(log.size()));
    log.resize(log.size() - 1);
    return log;
}

class PollingTest : public ::testing::Test {
protected:
    void SetUp() override {
        vreader_reset();
        qInstallMessageHandler(LogMessageHandler);
        // Reports arrive queued on this thread, as they do in the window.
        QObject::connect(&poller, &CShowInformation::ReadSignal, &receiver,
                         [this](int status) { statuses.push_back(status); });
    }
    void TearDown() override {
        poller.StopRead();
        poller.wait();
        qInstallMessageHandler(nullptr);
    }

    // Runs the event loop until `count` reports have arrived in all.
    bool waitForReports(size_t count, int timeoutMs = 10000) {
        return QTest::qWaitFor([&] { return statuses.size() >= count; }, timeoutMs);
    }
    // Runs the event loop until a report with `status` has arrived.
    bool waitForStatus(int status, int timeoutMs = 10000) {
        return QTest::qWaitFor(
            [&] { return std::find(statuses.begin(), statuses.end(), status) != statuses.end(); },
            timeoutMs);
    }
    // Lets the loop run for `ms` and returns the reports that came meanwhile.
    size_t reportsDuring(int ms) {
        const size_t before = statuses.size();
        QTest::qWait(ms);
        return statuses.size() - before;
    }

    CShowInformation poller;
    QObject receiver;
    std::vector<int> statuses;
};

TEST_F(PollingTest, StartPauseResumeAndStopWhilePaused) {
    ASSERT_TRUE(poller.InitReader(VREADER_DEFAULT_PORT));
    EXPECT_EQ(poller.StartRead(), 1);
    // No card: one failed read reported per pass, each followed by its wait.
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(statuses[0], QRV_READ_NO_CARD);
    EXPECT_EQ(statuses[1], QRV_READ_NO_CARD);

    poller.PauseRead();
    QTest::qWait(700); // a pass under way when the pause came completes
    EXPECT_EQ(reportsDuring(1000), 0u);
    EXPECT_TRUE(poller.isRunning());

    // StartRead on a running loop changes nothing, not even the pause.
    EXPECT_EQ(poller.StartRead(), 0);
    EXPECT_EQ(reportsDuring(1000), 0u);

    poller.ResumeRead();
    EXPECT_GE(reportsDuring(1300), 1u);

    poller.PauseRead();
    QTest::qWait(700);
    const size_t reported = statuses.size();
    QElapsedTimer stopping;
    stopping.start();
    poller.StopRead();
    // Paused, the loop only naps 200 ms at a time; give a slow machine ample room.
    EXPECT_TRUE(poller.wait(3000));
    QTest::qWait(100);
    EXPECT_EQ(statuses.size(), reported);

    // One "wlt" line per reading pass, with the photo result of the library.
    QFile log(QStringLiteral("Log/log_") +
              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const int wltLines = QString::fromUtf8(log.readAll())
                             .count(QRegularExpression(QStringLiteral("\\) wlt -?\\d+\\r\\n")));
    EXPECT_EQ(static_cast<size_t>(wltLines), statuses.size());
}

TEST_F(PollingTest, StopDuringAReadStillReportsThatRead) {
    ASSERT_TRUE(poller.InitReader(VREADER_DEFAULT_PORT));
    vreader_set_read_delay_ms(400);
    CardText::resident(QStringLiteral("张三")).place();
    poller.StartRead();
    ASSERT_TRUE(QTest::qWaitFor([] { return vreader_call_count("SDT_SelectIDCard") > 0; }, 5000));
    poller.StopRead();

    EXPECT_TRUE(poller.wait(5000));
    QTest::qWait(100);
    ASSERT_EQ(statuses, std::vector<int>{QRV_TYPE_RESIDENT_ID});
    EXPECT_EQ(trimmed(fieldText(poller.idCard().name)), QStringLiteral("张三"));
}

TEST_F(PollingTest, StopThenStartAtOnceKeepsOneLoopPolling) {
    ASSERT_TRUE(poller.InitReader(VREADER_DEFAULT_PORT));
    poller.StartRead();
    ASSERT_TRUE(waitForReports(1));
    poller.StopRead();
    EXPECT_EQ(poller.StartRead(), 1);
    EXPECT_EQ(poller.StartRead(), 0);
    const size_t before = statuses.size();
    EXPECT_TRUE(waitForReports(before + 3));
    EXPECT_TRUE(poller.isRunning());

    // However the stop and the start fall around the end of a run, polling goes on.
    for (int delay : {0, 1, 5, 20, 100, 480, 500, 520}) {
        poller.StopRead();
        QThread::msleep(static_cast<unsigned long>(delay));
        poller.StartRead();
        const size_t now = statuses.size();
        EXPECT_TRUE(waitForReports(now + 1, 3000)) << "after a gap of " << delay << " ms";
    }
}

TEST_F(PollingTest, ReadRefillsOnlyThePartOfItsTypeAndFailedReadsChangeNothing) {
    ASSERT_TRUE(poller.InitReader(VREADER_DEFAULT_PORT));
    poller.StartRead();

    CardText permitA = CardText::resident(QStringLiteral("陈大文"), QLatin1Char('J'));
    permitA.put(220, 18, QStringLiteral("H12345678")).put(238, 4, QStringLiteral("03"));
    permitA.place();
    ASSERT_TRUE(waitForStatus(QRV_TYPE_HMT_PERMIT));
    PermitFields permit = poller.permit();
    EXPECT_EQ(trimmed(fieldText(permit.name)), QStringLiteral("陈大文"));
    EXPECT_EQ(fieldText(permit.sex), QStringLiteral("男"));
    EXPECT_EQ(fieldText(permit.passnumber), QStringLiteral("H12345678"));
    EXPECT_EQ(fieldText(permit.visanumber), QStringLiteral("03"));
    EXPECT_EQ(fieldText(permit.endDate), QStringLiteral("20400101"));
    const PermitFields permitAfterA = permit;

    // A resident card leaves the permit part alone.
    statuses.clear();
    CardText::resident(QStringLiteral("李四")).place();
    ASSERT_TRUE(waitForStatus(QRV_TYPE_RESIDENT_ID));
    const IdCardFields id = poller.idCard();
    EXPECT_EQ(trimmed(fieldText(id.name)), QStringLiteral("李四"));
    EXPECT_EQ(fieldText(id.nation), QStringLiteral("汉"));
    EXPECT_EQ(fieldText(id.id), QStringLiteral("110101199001011234"));
    EXPECT_EQ(trimmed(fieldText(id.address)), QStringLiteral("北京市东城区景山前街4号"));
    EXPECT_EQ(std::memcmp(&permitAfterA, &poller.permit(), sizeof(PermitFields)), 0);
    const ForeignerFields noForeigner{};
    EXPECT_EQ(std::memcmp(&noForeigner, &poller.foreigner(), sizeof(ForeignerFields)), 0);

    // Failed reads (no card) change no part.
    statuses.clear();
    ASSERT_TRUE(waitForStatus(QRV_READ_NO_CARD));
    EXPECT_EQ(std::memcmp(&id, &poller.idCard(), sizeof(IdCardFields)), 0);
    EXPECT_EQ(std::memcmp(&permitAfterA, &poller.permit(), sizeof(PermitFields)), 0);

    // A second permit replaces every field, also with an empty one: the pass number
    // of the first card does not survive.
    statuses.clear();
    CardText permitB = CardText::resident(QStringLiteral("黄小明"), QLatin1Char('J'));
    permitB.put(220, 18, QString(9, QChar(0))).put(30, 2, QStringLiteral("3"));
    permitB.place();
    ASSERT_TRUE(waitForStatus(QRV_TYPE_HMT_PERMIT));
    permit = poller.permit();
    EXPECT_EQ(trimmed(fieldText(permit.name)), QStringLiteral("黄小明"));
    EXPECT_EQ(fieldText(permit.passnumber), QString());
    EXPECT_EQ(fieldText(permit.sex), QString());

    // A foreigner's card fills its own part; the getters run in their own order.
    statuses.clear();
    CardText::foreigner(QStringLiteral("SMITH JOHN")).place();
    ASSERT_TRUE(waitForStatus(QRV_TYPE_FOREIGNER));
    const ForeignerFields f = poller.foreigner();
    EXPECT_EQ(trimmed(fieldText(f.englishName)), QStringLiteral("SMITH JOHN"));
    EXPECT_EQ(trimmed(fieldText(f.chineseName)), QStringLiteral("史密斯"));
    EXPECT_EQ(fieldText(f.sex), QStringLiteral("女"));
    EXPECT_EQ(fieldText(f.birth), QStringLiteral("19850612"));
    EXPECT_EQ(trimmed(fieldText(f.permitNumber)), QStringLiteral("USA310012345678"));
    EXPECT_EQ(fieldText(f.nationality), QStringLiteral("USA"));
    EXPECT_EQ(fieldText(f.certificatesVersion), QStringLiteral("01"));
    EXPECT_EQ(fieldText(f.acceptanceAuthority), QStringLiteral("1100"));
    EXPECT_EQ(fieldText(f.startDate), QStringLiteral("20230501"));
    EXPECT_EQ(fieldText(f.endDate), QStringLiteral("20330501"));
    EXPECT_EQ(std::memcmp(&id, &poller.idCard(), sizeof(IdCardFields)), 0);
}

TEST_F(PollingTest, NameThatFillsItsSlotShowsNothingOfTheNextField) {
    ASSERT_TRUE(poller.InitReader(VREADER_DEFAULT_PORT));
    // Eight characters of three bytes each fill the 24-byte slot: no zero byte follows.
    const QString eight = QStringLiteral("欧阳司马上官东方");
    CardText::resident(eight).place();
    poller.StartRead();
    ASSERT_TRUE(waitForStatus(QRV_TYPE_RESIDENT_ID));

    const IdCardFields id = poller.idCard();
    EXPECT_EQ(std::memchr(id.name, 0, sizeof id.name), nullptr);
    EXPECT_EQ(fieldText(id.name), eight);
    EXPECT_EQ(fieldText(id.nation), QStringLiteral("汉"));
}

TEST_F(PollingTest, InitReaderKeepsThePortThatOpened) {
    // The window's scan: ports that fail, then the one that opens.
    vreader_set_port(1005);
    for (int port = 1001; port < 1005; ++port)
        EXPECT_FALSE(poller.InitReader(port));
    EXPECT_TRUE(poller.InitReader(1005));

    poller.StartRead();
    ASSERT_TRUE(waitForReports(1));
    poller.StopRead();
    ASSERT_TRUE(poller.wait(5000));
    poller.FreeReader();

    const std::string log = callLog();
    EXPECT_NE(log.find("SDT_StartFindIDCard(1005)"), std::string::npos) << log;
    EXPECT_EQ(log.find("SDT_StartFindIDCard(1001)"), std::string::npos) << log;
    EXPECT_NE(log.find("SDT_ClosePort(1005)"), std::string::npos) << log;
}

TEST_F(PollingTest, WithoutAnOpenPortEveryPassReportsNotInitialised) {
    poller.StartRead();
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(statuses[0], QRV_READ_NOT_INITIALISED);
    EXPECT_EQ(statuses[1], QRV_READ_NOT_INITIALISED);
    poller.StopRead();
    ASSERT_TRUE(poller.wait(5000));
    poller.FreeReader(); // port 1000: nothing was opened, nothing fails
}

} // namespace
