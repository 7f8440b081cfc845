#include "shell/CShowInformation.h"
#include "CallLog.h"
#include "SampleCards.h"
#include "shell/LogMessageHandler.h"

#include "Emulation.h"

#include <CardTextBlock.h>
#include <VirtualReader.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

// The card polling thread against the virtual reader: its states, the snapshot it
// keeps, and the port it reads on.

namespace {

using vreader::CardTextBlock;
using namespace std::chrono_literals;

// The loop's waits, a tenth of the station's 500 ms after a report and 200 ms at each look
// while held or paused: the tests see the same passes in less time.
constexpr std::chrono::milliseconds kAfterReadWait = 50ms;
constexpr std::chrono::milliseconds kPausedWait = 20ms;

class QuickPoller : public CShowInformation {
public:
    QuickPoller() : CShowInformation(kAfterReadWait, kPausedWait) {}
};

// Longer than a pass's wait after its report, several times over (more under an emulator).
const int kLongerThanAPassMs =
    static_cast<int>(readerdesk::test::scaled(4 * kAfterReadWait).count());

void place(const CardTextBlock &text) {
    static const unsigned char photo[VREADER_PHOTO_SIZE] = {};
    ASSERT_EQ(vreader_place_card(text.data(), photo, nullptr, 0), 0);
}

// The sample resident's card (a permit with `permit`) of a man named `name`, with the
// resident's number and neither pass nor visa number on either.
vreader::ResidentCardText residentCard(const char *name, bool permit = false) {
    vreader::ResidentCardText card = ::residentCard(permit);
    card.name = name;
    card.sex = "1";
    card.id = "110101199001011234";
    card.passnumber.clear();
    card.visanumber.clear();
    return card;
}

template <typename Part>
bool sameBytes(const Part &a, const Part &b) {
    return std::memcmp(&a, &b, sizeof(Part)) == 0;
}

QString trimmed(const QString &s) {
    return s.trimmed();
}

class PollingTest : public ::testing::Test {
protected:
    void SetUp() override {
        vreader_reset();
        qInstallMessageHandler(LogMessageHandler);
        // Reports arrive queued on this thread, as they do in the window, which takes each
        // card by pausing (and here, as for a card without fingerprints, resumes at once).
        QObject::connect(&poller, &CShowInformation::ReadSignal, &receiver, [this](int status) {
            statuses.push_back(status);
            if (takeCards && status >= QRV_TYPE_RESIDENT_ID && status <= QRV_TYPE_FOREIGNER) {
                poller.PauseRead();
                poller.ResumeRead();
            }
        });
        QObject::connect(
            &poller, &CShowInformation::ReadSignal, &receiver, [this](int) { ++emitted; },
            Qt::DirectConnection);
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
    // Every pass begun (each looks for a card first) has been reported and its report has
    // arrived here.
    bool passesSettled() {
        return QTest::qWaitFor(
            [&] {
                const int begun = vreader_call_count("SDT_StartFindIDCard");
                return begun == emitted && statuses.size() == static_cast<size_t>(begun);
            },
            10000);
    }
    // Once the pass under way when the pause came has been reported, no pass begins for
    // longer than a pass's wait: polling is held.
    bool held() {
        if (!passesSettled())
            return false;
        const size_t before = statuses.size();
        QTest::qWait(kLongerThanAPassMs);
        return statuses.size() == before && vreader_call_count("SDT_StartFindIDCard") == emitted;
    }
    // Delivers the reports a finished loop left queued.
    void deliverQueued() { QCoreApplication::processEvents(); }

    QuickPoller poller;
    QObject receiver;
    std::vector<int> statuses;
    bool takeCards = true;
    std::atomic<int> emitted{0}; // reports emitted, counted on the polling thread
};

TEST_F(PollingTest, StartPauseResumeAndStopWhilePaused) {
    ASSERT_TRUE(poller.InitReader(VREADER_DEFAULT_PORT));
    EXPECT_EQ(poller.StartRead(), 1);
    // No card: one failed read reported per pass, each followed by its wait.
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(statuses[0], QRV_READ_NO_CARD);
    EXPECT_EQ(statuses[1], QRV_READ_NO_CARD);

    poller.PauseRead();
    EXPECT_TRUE(held());
    EXPECT_TRUE(poller.isRunning());

    // StartRead on a running loop changes nothing, not even the pause.
    EXPECT_EQ(poller.StartRead(), 0);
    EXPECT_TRUE(held());

    poller.ResumeRead();
    EXPECT_TRUE(waitForReports(statuses.size() + 1));

    poller.PauseRead();
    ASSERT_TRUE(passesSettled());
    const size_t reported = statuses.size();
    poller.StopRead();
    // Paused, the loop only naps kPausedWait at a time; give a slow machine ample room.
    EXPECT_TRUE(poller.wait(10000));
    deliverQueued();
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
    place(makeCardText(residentCard("张三")));
    poller.StartRead();
    ASSERT_TRUE(QTest::qWaitFor([] { return vreader_call_count("SDT_SelectIDCard") > 0; }, 5000));
    poller.StopRead();

    EXPECT_TRUE(poller.wait(10000));
    deliverQueued();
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

    // However the stop and the start fall around the end of a run, polling goes on: right
    // away, early in the wait after a pass, and just before, at and just after its end.
    const int wait = static_cast<int>(kAfterReadWait.count());
    for (int delay : {0, 1, 5, 20, wait / 5, wait - wait / 25, wait, wait + wait / 25}) {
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

    vreader::ResidentCardText permitA = residentCard("陈大文", true);
    permitA.passnumber = "H12345678";
    permitA.visanumber = "03";
    place(makeCardText(permitA));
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
    place(makeCardText(residentCard("李四")));
    ASSERT_TRUE(waitForStatus(QRV_TYPE_RESIDENT_ID));
    const IdCardFields id = poller.idCard();
    EXPECT_EQ(trimmed(fieldText(id.name)), QStringLiteral("李四"));
    EXPECT_EQ(fieldText(id.nation), QStringLiteral("汉"));
    EXPECT_EQ(fieldText(id.id), QStringLiteral("110101199001011234"));
    EXPECT_EQ(trimmed(fieldText(id.address)), QStringLiteral("北京市东城区景山前街4号"));
    EXPECT_TRUE(sameBytes(permitAfterA, poller.permit()));
    const ForeignerFields noForeigner{};
    EXPECT_TRUE(sameBytes(noForeigner, poller.foreigner()));

    // Failed reads (no card) change no part.
    statuses.clear();
    ASSERT_TRUE(waitForStatus(QRV_READ_NO_CARD));
    EXPECT_TRUE(sameBytes(id, poller.idCard()));
    EXPECT_TRUE(sameBytes(permitAfterA, poller.permit()));

    // A second permit replaces every field, also with an empty one: the pass number
    // of the first card does not survive.
    statuses.clear();
    vreader::ResidentCardText permitB = residentCard("黄小明", true);
    permitB.sex = "3"; // no such code: the sex stays empty
    place(makeCardText(permitB).put(vreader::resident::kPassnumber, u"", u'\0'));
    ASSERT_TRUE(waitForStatus(QRV_TYPE_HMT_PERMIT));
    permit = poller.permit();
    EXPECT_EQ(trimmed(fieldText(permit.name)), QStringLiteral("黄小明"));
    EXPECT_EQ(fieldText(permit.passnumber), QString());
    EXPECT_EQ(fieldText(permit.sex), QString());

    // A foreigner's card fills its own part; the getters run in their own order.
    statuses.clear();
    vreader::ForeignerCardText foreigner = foreignerCard("SMITH JOHN");
    foreigner.sex = "2";
    place(makeCardText(foreigner));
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
    EXPECT_TRUE(sameBytes(id, poller.idCard()));
}

TEST_F(PollingTest, CardReportedHoldsTheLoopUntilTheWindowTakesIt) {
    takeCards = false;
    ASSERT_TRUE(poller.InitReader(VREADER_DEFAULT_PORT));
    place(makeCardText(residentCard("张三")));
    poller.StartRead();
    ASSERT_TRUE(waitForStatus(QRV_TYPE_RESIDENT_ID));

    // A late window: the next card lies on the reader, but the loop reads nothing, so the
    // reported card's files and snapshot stay as they were.
    place(makeCardText(residentCard("李四")));
    const int reads = vreader_call_count("SDT_StartFindIDCard");
    QTest::qWait(3 * kLongerThanAPassMs);
    EXPECT_EQ(vreader_call_count("SDT_StartFindIDCard"), reads);
    EXPECT_EQ(trimmed(fieldText(poller.idCard().name)), QStringLiteral("张三"));
    // Stop and Read do not take the card either.
    poller.StopRead();
    ASSERT_TRUE(poller.wait(5000));
    poller.StartRead();
    QTest::qWait(kLongerThanAPassMs);
    EXPECT_EQ(vreader_call_count("SDT_StartFindIDCard"), reads);

    // The window takes it (pauses), and its resume lets the loop read the next card.
    poller.PauseRead();
    QTest::qWait(kLongerThanAPassMs);
    EXPECT_EQ(vreader_call_count("SDT_StartFindIDCard"), reads);
    statuses.clear();
    poller.ResumeRead();
    ASSERT_TRUE(waitForStatus(QRV_TYPE_RESIDENT_ID));
    EXPECT_EQ(trimmed(fieldText(poller.idCard().name)), QStringLiteral("李四"));
    // Failed reads are not held: they leave nothing to keep.
    vreader_lift_card();
    poller.PauseRead();
    poller.ResumeRead();
    statuses.clear();
    EXPECT_TRUE(waitForReports(3));
    EXPECT_EQ(statuses, std::vector<int>(statuses.size(), QRV_READ_NO_CARD));
}

TEST_F(PollingTest, NameThatFillsItsSlotShowsNothingOfTheNextField) {
    ASSERT_TRUE(poller.InitReader(VREADER_DEFAULT_PORT));
    // Eight characters of three bytes each fill the 24-byte slot: no zero byte follows.
    const char *const eight = "欧阳司马上官东方";
    place(makeCardText(residentCard(eight)));
    poller.StartRead();
    ASSERT_TRUE(waitForStatus(QRV_TYPE_RESIDENT_ID));

    const IdCardFields id = poller.idCard();
    EXPECT_EQ(std::memchr(id.name, 0, sizeof id.name), nullptr);
    EXPECT_EQ(fieldText(id.name), QString::fromUtf8(eight));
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

    const std::string log = readerdesk::test::readerCallLog();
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
