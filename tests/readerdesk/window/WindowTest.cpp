// The whole window on the virtual devices with its real polling and fingerprint threads:
// cards read through Read, the pause of polling while a card is on screen, a fingerprint
// pass to its result and missing devices. Closing the window is in
// tests/faults/WindowCloseTest.cpp.
#include "CallLog.h"
#include "Deadline.h"
#include "SampleCards.h"
#include "StationFixture.h"

#include "shell/WindowGeometry.h"
#include "shell/WindowState.h"

#include <VirtualReader.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLayout>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <QImage>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

namespace {

using namespace readerdesk;
using readerdesk::test::readerCallLog;

// More than the 500 ms a polling pass waits after its report.
constexpr int kLongerThanAPassMs = 800;

class WindowTest : public ::testing::Test, public StationFixture {
protected:
    // Once the pass under way when polling was paused has been reported and its report has
    // arrived, no pass begins for longer than a pass's wait.
    bool pollingHeld() {
        const auto begun = [] { return vreader_call_count("SDT_StartFindIDCard"); };
        if (!QTest::qWaitFor(
                [&] { return begun() == emitted && reports.size() == size_t(emitted); }, waitMs()))
            return false;
        const size_t before = reports.size();
        QTest::qWait(kLongerThanAPassMs);
        return reports.size() == before && begun() == emitted;
    }
    // Puts `seed`'s finger on the scanner, lifts it when the window says so and returns the
    // result line the pass ends with, with the score apart (-1 when the line has none).
    QString fingerThroughThePass(unsigned seed, double *score) {
        kit.placeFinger(seed, 100);
        if (!waitForText("label_12", "采集成功，请将手指拿开，\n等待比对结果"))
            return QStringLiteral("no capture");
        kit.liftFinger();
        if (!QTest::qWaitFor([&] { return !text("label_10").isEmpty(); }, waitMs()))
            return QStringLiteral("no result");
        QString line = text("label_10");
        const QRegularExpressionMatch number =
            QRegularExpression(QStringLiteral("分数为(\\d\\.\\d\\d)")).match(line);
        if (!number.hasMatch()) {
            *score = -1;
            return line;
        }
        *score = number.captured(1).toDouble();
        return line.replace(number.capturedStart(1), number.capturedLength(1), QStringLiteral("#"));
    }
};

TEST_F(WindowTest, ResidentCardThroughAMatchedPass) {
    openWindow();
    QSignalSpy fgmat(window.get(), &IDReaderN::FGmatSignal);
    placeCard(vreader::makeCardText(residentCard()), fingerprintBlock(7, 11));
    clickRead();
    EXPECT_FALSE(button(*window, "pushButton")->isEnabled());
    EXPECT_TRUE(button(*window, "pushButton_3")->isEnabled());

    RD_TRY_EQ(text("tpye_label"), "中华人民共和国居民身份证");
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(text("name_label"), "欧阳娜娜娜娜娜娜"); // a full slot, nothing of the next
    EXPECT_EQ(padded("gender_label"), "汉");
    EXPECT_EQ(padded("sex_label"), "女");
    EXPECT_EQ(padded("birth_label"), "19900101");
    EXPECT_EQ(padded("address_label"), "北京市东城区景山前街4号");
    EXPECT_TRUE(text("address_label").endsWith(' ')); // shown as the library gave it
    EXPECT_EQ(padded("issue_label"), "北京市公安局东城分局");
    EXPECT_EQ(padded("id_label"), "110101199001011234");
    EXPECT_EQ(text("date_label"), "20200101-20400101");
    ASSERT_TRUE(hasPicture("PIC_label"));
    EXPECT_EQ(picture(label(*window, "PIC_label")).size(),
              kPhotoSize.scaled(label(*window, "PIC_label")->size(), Qt::KeepAspectRatio));
    EXPECT_EQ(text("label_14"), "读卡成功");
    EXPECT_EQ(text("label_12"), "请将手指放在指纹采集器上");
    EXPECT_EQ(label(*window, "label_12")->styleSheet(), "color:red;");
    EXPECT_EQ(fgmat.count(), 1);
    EXPECT_TRUE(cardReadOk);
    EXPECT_EQ(currentCardType, 0);
    ASSERT_FALSE(fpSignals.isEmpty());
    EXPECT_EQ(fpSignals.first(), "F1"); // direct, inside the card display
    const size_t reportsAtCard = reports.size();

    // The holder puts the finger on, then lifts it when told to.
    double score = 0;
    EXPECT_EQ(fingerThroughThePass(7, &score), "比对成功.分数为# 右手拇指");
    EXPECT_GT(score, 0.68);
    EXPECT_EQ(text("label_12"), "指纹对比结束，\n请放新的证件");
    EXPECT_TRUE(hasPicture("PIC_label_2"));
    EXPECT_FALSE(text("label_13").isEmpty());
    // Polling was held through the pass; the card stays on screen.
    EXPECT_EQ(reports.size(), reportsAtCard);
    EXPECT_EQ(text("name_label"), "欧阳娜娜娜娜娜娜");

    // Order of the pass: started, captures, captured, captures, comparison ending in the
    // finger and then the score.
    const QString order = fpSignals.join(' ');
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^F1( S Q)+ F2( S Q)+ N1 P$")).match(order).hasMatch())
        << order.toStdString();

    // Polling resumed: the card was read once per placement, so the next pass finds none.
    RD_TRY_GT(reports.size(), reportsAtCard);
    RD_TRY_EQ(text("label_14"), "找卡失败，请拿开重放");
    EXPECT_FALSE(cardReadOk);
    EXPECT_EQ(currentCardType, -1);
    EXPECT_EQ(text("name_label"), "欧阳娜娜娜娜娜娜");
    EXPECT_EQ(fgmat.count(), 1);
}

// The station refuses a finger that is not the holder's: the same road as the holder's
// finger, ending in a failure with its score, and polling goes on.
TEST_F(WindowTest, AnotherPersonsFingerIsRefused) {
    openWindow();
    placeCard(vreader::makeCardText(residentCard()), fingerprintBlock(7, 11));
    clickRead();
    RD_TRY_EQ(text("label_12"), "请将手指放在指纹采集器上");
    const size_t reportsAtCard = reports.size();

    double score = 1;
    EXPECT_EQ(fingerThroughThePass(8, &score), "比对失败.分数为#"); // someone else's finger
    EXPECT_GE(score, 0);
    EXPECT_LE(score, 0.68);
    EXPECT_EQ(text("label_12"), "指纹对比结束，\n请放新的证件");
    EXPECT_TRUE(WindowProbe::fingerName(*window).isEmpty());
    RD_EXPECT_TRY_GT(reports.size(), reportsAtCard);
}

// Stop while the holder is being asked for a finger: the pass ends without a result, the
// station goes idle, and the next card after Read is read and checked as usual.
TEST_F(WindowTest, StopDuringAFingerprintCheckThenTheNextCard) {
    openWindow();
    placeCard(vreader::makeCardText(residentCard()), fingerprintBlock(7, 11));
    clickRead();
    RD_TRY_EQ(text("label_12"), "请将手指放在指纹采集器上");
    RD_TRY_GE(fpSignals.count("S"), 1);

    clickStop();
    EXPECT_TRUE(button(*window, "pushButton")->isEnabled());
    EXPECT_FALSE(button(*window, "pushButton_3")->isEnabled());
    FP &fp = WindowProbe::fp(*window);
    CShowInformation &reader = WindowProbe::reader(*window);
    RD_TRY_TRUE(!fp.isRunning() && !reader.isRunning());
    QCoreApplication::processEvents();
    const QStringList stopped = fpSignals;
    EXPECT_FALSE(stopped.contains("F2") || stopped.contains("F3") || stopped.contains("F5") ||
                 stopped.contains("P"))
        << stopped.join(' ').toStdString();
    EXPECT_TRUE(text("label_10").isEmpty());

    // The next card: another holder, right index finger.
    placeCard(vreader::makeCardText(residentCard()), fingerprintBlock(9, 12));
    fpSignals.clear();
    clickRead();
    RD_TRY_TRUE(fpSignals.contains("F1"));
    EXPECT_EQ(text("label_12"), "请将手指放在指纹采集器上");
    double score = 0;
    EXPECT_EQ(fingerThroughThePass(9, &score), "比对成功.分数为# 右手食指");
    EXPECT_EQ(fpSignals.count("P"), 1);
}

// Stop in each phase of a pass ends it: the prompt says so, the picture goes, and nothing
// of it comes later (the finger lifted, a result, a timeout), whatever the scanner does.
TEST_F(WindowTest, StopEndsThePassInEachPhase) {
    const struct {
        const char *phase;
        bool fingerOn;
    } phases[] = {{"asked for a finger", false}, {"captured, the finger still on", true}};
    for (const auto &phase : phases) {
        SCOPED_TRACE(phase.phase);
        openWindow();
        placeCard(vreader::makeCardText(residentCard()), fingerprintBlock(7, 11));
        clickRead();
        RD_TRY_EQ(text("label_12"), "请将手指放在指纹采集器上");
        if (phase.fingerOn) {
            kit.placeFinger(7, 100);
            RD_TRY_EQ(text("label_12"), "采集成功，请将手指拿开，\n等待比对结果");
        }
        clickStop();
        EXPECT_EQ(text("label_12"), "比对已停止，请重新读卡");
        EXPECT_FALSE(hasPicture("PIC_label_2"));
        kit.liftFinger();
        FP &fp = WindowProbe::fp(*window);
        RD_TRY_TRUE(!fp.isRunning());
        QTest::qWait(kLongerThanAPassMs);
        EXPECT_EQ(text("label_12"), "比对已停止，请重新读卡") << fpSignals.join(' ').toStdString();
        EXPECT_TRUE(text("label_10").isEmpty());
        EXPECT_FALSE(hasPicture("PIC_label_2"));
        window.reset();
        kit.liftFinger();
        vreader_lift_card();
        fpSignals.clear();
    }
}

// Signals of a pass the window ended, still queued when it ends (here: sent from another
// thread right after Stop), are neither shown nor resume polling.
TEST_F(WindowTest, SignalsOfAnEndedPassAreDropped) {
    openWindow();
    placeCard(vreader::makeCardText(residentCard()), fingerprintBlock(7, 11));
    clickRead();
    RD_TRY_EQ(text("label_12"), "请将手指放在指纹采集器上");
    clickStop();
    FP &fp = WindowProbe::fp(*window);
    std::thread late([&fp] {
        emit fp.ShowSignal();
        emit fp.FPNoSignal(1);
        emit fp.FPScoreSignal(0.95f);
        emit fp.FPSignal(FP::NoFinger);
    });
    late.join();
    QTest::qWait(100);
    ASSERT_EQ(fpSignals.count("P"), 1); // the test's own receiver saw them arrive
    EXPECT_TRUE(text("label_10").isEmpty());
    EXPECT_EQ(text("label_12"), "比对已停止，请重新读卡");
    EXPECT_FALSE(hasPicture("PIC_label_2"));
}

// The next holder never sees the previous holder's print: a second pass starts with an
// empty picture, and a pass that timed out leaves none.
TEST_F(WindowTest, EachPassStartsWithAnEmptyPicture) {
    openWindow();
    placeCard(vreader::makeCardText(residentCard()), fingerprintBlock(7, 11));
    clickRead();
    RD_TRY_EQ(text("label_12"), "请将手指放在指纹采集器上");
    double score = 0;
    ASSERT_EQ(fingerThroughThePass(7, &score), "比对成功.分数为# 右手拇指");
    ASSERT_TRUE(hasPicture("PIC_label_2"));
    const QImage first = picture(label(*window, "PIC_label_2")).toImage();

    // The next card; no finger yet.
    vreader_lift_card();
    RD_TRY_EQ(text("label_14"), "找卡失败，请拿开重放");
    fpSignals.clear();
    placeCard(vreader::makeCardText(residentCard()), fingerprintBlock(9, 12));
    RD_TRY_GE(fpSignals.count("S"), 2);
    QCoreApplication::processEvents();
    const QImage shown = picture(label(*window, "PIC_label_2")).toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_NE(shown, first);
    // Nothing captured: every pixel the same light grey or white, no ridges.
    const QImage grey = shown.convertToFormat(QImage::Format_Grayscale8);
    int darkest = 255;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            darkest = std::min(darkest, int(grey.constScanLine(y)[x]));
    EXPECT_GE(darkest, 200);
}

TEST_F(WindowTest, ResidentCardThenPermitWithoutFingerprints) {
    openWindow();
    placeCard(vreader::makeCardText(residentCard()));
    clickRead();
    RD_TRY_EQ(text("tpye_label"), "中华人民共和国居民身份证");
    EXPECT_EQ(text("label_12"), "该身份证无指纹数据");
    // Resumed within the card display: the next pass reports the lifted card.
    const size_t reportsAtCard = reports.size();
    RD_TRY_GT(reports.size(), reportsAtCard);
    EXPECT_EQ(reports.back(), QRV_READ_NO_CARD);

    placeCard(vreader::makeCardText(residentCard(true)));
    RD_TRY_EQ(text("tpye_label"), "中华人民共和国港澳台居民居住证");
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(padded("Hname_label"), "陈大文");
    EXPECT_EQ(padded("Hsex_label"), "女");
    EXPECT_EQ(padded("Hbirth_label"), "19900101");
    EXPECT_EQ(padded("Hid_label"), "810000199001011234");
    EXPECT_EQ(padded("Hpassnumber_label"), "H12345678");
    EXPECT_EQ(padded("Hvisanumber_label"), "01");
    EXPECT_EQ(text("Hdate_label"), "20200101-20400101");
    ASSERT_TRUE(hasPicture("hPIC_label"));
    // The first permit fills its photo label as far as the photo's proportions allow,
    // although its page was never shown before.
    EXPECT_EQ(picture(label(*window, "hPIC_label")).size(),
              kPhotoSize.scaled(label(*window, "hPIC_label")->size(), Qt::KeepAspectRatio));
    EXPECT_EQ(text("label_12"), "该身份证无指纹数据");
    // Page 0 was cleared by the permit.
    EXPECT_TRUE(text("name_label").isEmpty());
    EXPECT_TRUE(text("date_label").isEmpty());
    EXPECT_FALSE(hasPicture("PIC_label"));
    EXPECT_TRUE(fpSignals.isEmpty());
    const size_t reportsAtPermit = reports.size();
    RD_TRY_GT(reports.size(), reportsAtPermit);
}

TEST_F(WindowTest, ForeignersCardHoldsPollingUntilStopAndRead) {
    openWindow();
    QSignalSpy fgmat(window.get(), &IDReaderN::FGmatSignal);
    placeCard(vreader::makeCardText(foreignerCard()));
    clickRead();
    RD_TRY_EQ(text("tpye_label"), "外国人居住证");
    EXPECT_EQ(page(), 2);
    EXPECT_EQ(padded("Fenglishname_label"), "SMITH, JOHN");
    EXPECT_EQ(padded("Fchinesename_label"), "史密斯");
    EXPECT_EQ(padded("FPermantrResidencePermit_label"), "USA310012345678");
    EXPECT_EQ(padded("Fnationlity_label"), "USA");
    EXPECT_EQ(padded("Fversionnumber_label"), "01");
    EXPECT_EQ(padded("FAcceptanceAuthority_label"), "1100");
    EXPECT_EQ(text("Fdate_label"), "20230501-20330501");
    EXPECT_TRUE(hasPicture("fPIC_label"));
    EXPECT_EQ(text("label_12"), "外国人证件，无指纹数据");
    EXPECT_EQ(text("label_14"), "读卡成功");
    EXPECT_EQ(fgmat.count(), 0);
    EXPECT_EQ(currentCardType, 2);

    EXPECT_TRUE(pollingHeld());
    EXPECT_FALSE(button(*window, "pushButton")->isEnabled());
    EXPECT_TRUE(button(*window, "pushButton_3")->isEnabled());
    EXPECT_TRUE(fpSignals.isEmpty());

    clickStop();
    EXPECT_TRUE(button(*window, "pushButton")->isEnabled());
    EXPECT_FALSE(button(*window, "pushButton_3")->isEnabled());
    const size_t reportsAtRestart = reports.size();
    clickRead();
    RD_TRY_GT(reports.size(), reportsAtRestart);
    RD_TRY_EQ(text("label_14"), "找卡失败，请拿开重放");
    EXPECT_EQ(page(), 2); // the card stays on screen
}

// The three ends of a verification that let polling go on, and one that does not.
TEST_F(WindowTest, PollingResumesWhereThePassEnds) {
    openWindow();
    clickRead();
    RD_TRY_GT(reports.size(), 0u);
    CShowInformation &reader = WindowProbe::reader(*window);

    reader.PauseRead();
    ASSERT_TRUE(pollingHeld());
    window->mFPSignal(FP::ChangeFinger); // the pass goes on
    EXPECT_TRUE(pollingHeld());

    for (int status : {FP::TimedOut, FP::NoFinger}) {
        reader.PauseRead();
        ASSERT_TRUE(pollingHeld());
        window->mFPSignal(status);
        const size_t reportsAtEnd = reports.size();
        RD_EXPECT_TRY_GT(reports.size(), reportsAtEnd) << status;
    }

    // fp.dat that cannot be read (here: gone): no pass, a failure text, polling goes on.
    reader.PauseRead();
    ASSERT_TRUE(pollingHeld());
    cardReadOk = true;
    currentCardType = 0;
    window->mFGmatSignal();
    EXPECT_EQ(text("label_10"), "指纹数据读取失败");
    EXPECT_TRUE(fpSignals.isEmpty());
    const size_t reportsAtFailure = reports.size();
    RD_EXPECT_TRY_GT(reports.size(), reportsAtFailure);
}

// The port scan at construction, by the port the reader answers on (0: none): the port kept,
// the status line, the open attempts, and which port polling reads and the release closes.
// One process a row: the window's port is process-wide state.
struct PortScanRow {
    const char *name;
    int answering;
    int kept;
    int opens;
    const char *status;
};

void PrintTo(const PortScanRow &row, std::ostream *os) {
    *os << row.name;
}

class PortScan : public WindowTest, public ::testing::WithParamInterface<PortScanRow> {};

TEST_P(PortScan, KeepsThePortThatAnswered) {
    const PortScanRow &row = GetParam();
    vreader_set_port(row.answering);
    openWindow();
    EXPECT_EQ(text("label_14"), row.status);
    EXPECT_EQ(readerPort, row.kept);
    EXPECT_EQ(readerConnected, row.answering != 0);
    EXPECT_EQ(vreader_call_count("SDT_OpenPort"), row.opens);

    ModalBoxCloser closer;
    clickRead();
    if (row.answering == 0) {
        EXPECT_EQ(closer.boxes, QStringList({"提示|身份证阅读器未连接，请先连接"}));
        EXPECT_TRUE(button(*window, "pushButton")->isEnabled());
        EXPECT_FALSE(button(*window, "pushButton_3")->isEnabled());
        EXPECT_FALSE(WindowProbe::reader(*window).isRunning());
    } else {
        EXPECT_TRUE(closer.boxes.isEmpty());
        RD_TRY_GT(reports.size(), 1u);
    }
    window.reset();
    const std::string log = readerCallLog();
    const std::string port = std::to_string(row.answering);
    if (row.answering == 0) {
        EXPECT_EQ(vreader_call_count("SDT_ClosePort"), 0); // port 1000 was never opened
        EXPECT_TRUE(reports.empty());
    } else {
        EXPECT_NE(log.find("SDT_StartFindIDCard(" + port + ")"), std::string::npos) << log;
        EXPECT_EQ(vreader_call_count("SDT_ClosePort"), 1);
        EXPECT_NE(log.find("SDT_ClosePort(" + port + ")"), std::string::npos) << log;
    }
    if (row.answering != 1001) {
        EXPECT_EQ(log.find("SDT_StartFindIDCard(1001)"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Window, PortScan,
    ::testing::Values(PortScanRow{"First", 1001, 1001, 1, "身份证阅读器连接成功"},
                      PortScanRow{"Last", 1016, 1016, 16, "身份证阅读器连接成功"},
                      PortScanRow{"None", 0, 1017, 16, "身份证阅读器连接失败，请重新插入"}),
    [](const ::testing::TestParamInfo<PortScanRow> &info) { return std::string(info.param.name); });

TEST_F(WindowTest, FingerprintDeviceNotReady) {
    kit.forceScannerInit(-2);
    openWindow();
    const std::vector<unsigned char> fingerprints = cardBlock(11, true, 12, false);
    EXPECT_EQ(text("label_12"), "指纹采集初始化失败");
    EXPECT_EQ(label(*window, "label_12")->styleSheet(), "color: rgb(0, 0, 0);");
    EXPECT_FALSE(fingerprintReady);

    // A card with fingerprints: the box, then no pass; the prompt does not ask for a finger
    // on a scanner that never started, and polling goes on.
    ModalBoxCloser closer;
    placeCard(vreader::makeCardText(residentCard()), fingerprints);
    clickRead();
    RD_TRY_EQ(text("tpye_label"), "中华人民共和国居民身份证");
    EXPECT_EQ(closer.boxes.value(0), "提示|指纹采集初始化失败");
    EXPECT_EQ(text("label_12"), "指纹设备未就绪，无法比对");
    EXPECT_EQ(text("label_14"), "读卡成功");
    vreader_lift_card();
    RD_EXPECT_TRY_EQ(text("label_14"), "找卡失败，请拿开重放");
    EXPECT_EQ(text("name_label"), "欧阳娜娜娜娜娜娜") << "the card stays on screen";
    EXPECT_TRUE(fpSignals.isEmpty());

    window.reset();
    EXPECT_EQ(kit.scannerCalls("LIVESCAN_Close"), 0);
    EXPECT_EQ(kit.algorithmCalls("FP_End"), 0);
}

// The scanner unplugged while the holder is asked for a finger: the pass ends with a device
// message, the picture goes and polling goes on. The next card's pass says the scanner is
// missing while it is; plugged in again, the card after is checked as usual.
TEST_F(WindowTest, ScannerLostInAPassAndFoundAgain) {
    openWindow();
    std::vector<FingerprintOutcome::Result> outcomes;
    window->stationEvents().setObserved(true);
    QObject::connect(&window->stationEvents(), &StationEvents::fingerprintEnded, &receiver,
                     [&](const FingerprintOutcome &o) { outcomes.push_back(o.result); });
    placeCard(vreader::makeCardText(residentCard()), fingerprintBlock(7, 11));
    clickRead();
    RD_TRY_EQ(text("label_12"), "请将手指放在指纹采集器上");
    RD_TRY_TRUE(hasPicture("PIC_label_2"));
    const size_t reportsAtCard = reports.size();

    kit.attachScanner(false);
    RD_TRY_EQ(text("label_12"), "指纹采集器已断开，请检查连接");
    EXPECT_FALSE(hasPicture("PIC_label_2"));
    EXPECT_TRUE(text("label_10").isEmpty());
    EXPECT_EQ(outcomes, std::vector<FingerprintOutcome::Result>{FingerprintOutcome::Unavailable});
    RD_TRY_GT(reports.size(), reportsAtCard) << "polling resumed";
    EXPECT_FALSE(fpSignals.contains("F5")) << fpSignals.join(' ').toStdString();

    // The next card, the scanner still away: no pass, and the window says why.
    fpSignals.clear();
    placeCard(vreader::makeCardText(residentCard(true)), fingerprintBlock(9, 12));
    RD_TRY_EQ(text("tpye_label"), "中华人民共和国港澳台居民居住证");
    EXPECT_EQ(text("label_12"), "指纹设备未就绪，无法比对");
    EXPECT_TRUE(fpSignals.isEmpty()) << fpSignals.join(' ').toStdString();
    EXPECT_FALSE(hasPicture("PIC_label_2"));

    // Plugged in again: the card after is checked against its own templates.
    kit.attachScanner(true);
    placeCard(vreader::makeCardText(residentCard()), fingerprintBlock(9, 12));
    RD_TRY_EQ(text("tpye_label"), "中华人民共和国居民身份证");
    RD_TRY_EQ(text("label_12"), "请将手指放在指纹采集器上");
    double score = 0;
    EXPECT_EQ(fingerThroughThePass(9, &score), "比对成功.分数为# 右手食指");
}

// The reader unplugged while polling is named as such, not as a card to be placed again;
// plugged in again it is read from without a restart.
TEST_F(WindowTest, ReaderLostWhilePollingAndFoundAgain) {
    openWindow();
    clickRead();
    RD_TRY_EQ(text("label_14"), "找卡失败，请拿开重放");

    vreader_set_port(0);
    RD_TRY_EQ(text("label_14"), "身份证阅读器未响应，请检查连接");
    // It stays so, pass after pass, while the reader is away.
    const size_t seen = reports.size();
    RD_TRY_GT(reports.size(), seen + 1);
    EXPECT_EQ(text("label_14"), "身份证阅读器未响应，请检查连接");

    vreader_set_port(VREADER_DEFAULT_PORT);
    RD_TRY_EQ(text("label_14"), "找卡失败，请拿开重放");
    placeCard(vreader::makeCardText(residentCard()));
    RD_TRY_EQ(text("tpye_label"), "中华人民共和国居民身份证");
    EXPECT_EQ(text("label_14"), "读卡成功");
}

// Started without a reader, the station finds one plugged in later when Read is pressed.
TEST_F(WindowTest, ReaderPluggedInAfterStartIsFoundByRead) {
    vreader_set_port(0);
    openWindow();
    ASSERT_EQ(text("label_14"), "身份证阅读器连接失败，请重新插入");
    ModalBoxCloser closer;
    clickRead(); // still none: the ports are scanned again, then the box
    EXPECT_EQ(closer.boxes, QStringList({"提示|身份证阅读器未连接，请先连接"}));
    EXPECT_EQ(closer.buttons, QStringList({"确定"}));
    EXPECT_EQ(vreader_call_count("SDT_OpenPort"), 32);
    EXPECT_FALSE(WindowProbe::reader(*window).isRunning());

    vreader_set_port(1003);
    clickRead();
    EXPECT_EQ(closer.boxes.size(), 1);
    EXPECT_EQ(text("label_14"), "身份证阅读器连接成功");
    EXPECT_TRUE(readerConnected);
    EXPECT_EQ(readerPort, 1003);
    EXPECT_FALSE(button(*window, "pushButton")->isEnabled());
    placeCard(vreader::makeCardText(residentCard()));
    RD_TRY_EQ(text("tpye_label"), "中华人民共和国居民身份证");
    EXPECT_NE(readerCallLog().find("SDT_ReadBaseFPMsg(1003)"), std::string::npos)
        << readerCallLog();
}

// F5 and Enter press Read, Esc presses Stop, each only while its button is enabled; Enter on
// a focused Read presses it once.
TEST_F(WindowTest, KeysPressReadAndStop) {
    openWindow();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QPushButton *read = button(*window, "pushButton");
    QPushButton *stop = button(*window, "pushButton_3");
    QSignalSpy reads(read, &QPushButton::clicked), stops(stop, &QPushButton::clicked);

    QTest::keyClick(window.get(), Qt::Key_Escape); // Stop is disabled
    EXPECT_EQ(stops.count(), 0);
    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_EQ(reads.count(), 1);
    EXPECT_FALSE(read->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_F5); // Read is disabled now
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(reads.count(), 1);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(stops.count(), 1);
    EXPECT_TRUE(read->isEnabled());

    read->setFocus();
    RD_TRY_TRUE(read->hasFocus());
    QTest::keyClick(read, Qt::Key_Return);
    EXPECT_EQ(reads.count(), 2);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(stops.count(), 2);
    QTest::keyClick(label(*window, "name_label"), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(reads.count(), 3);
    clickStop();
}

TEST_F(WindowTest, LateWindowStillGetsTheFilesOfTheCardItWasToldOf) {
    openWindow();
    // Reports as the polling thread emits them, before the window's queued slot runs.
    std::atomic<int> emitted{0};
    QObject::connect(
        &WindowProbe::reader(*window), &CShowInformation::ReadSignal, &receiver,
        [&](int status) {
            if (status >= 0)
                ++emitted;
        },
        Qt::DirectConnection);
    placeCard(vreader::makeCardText(residentCard()), fingerprintBlock(7, 11));
    clickRead();
    // The window is busy: this thread runs no events until well after the card was reported.
    readerdesk::test::Deadline reported(std::chrono::seconds(20), "the card reported");
    while (emitted == 0 && !reported.passed())
        QThread::msleep(5);
    ASSERT_EQ(emitted, 1);
    placeCard(vreader::makeCardText(residentCard(true))); // the next card, no fingerprints
    const int reads = vreader_call_count("SDT_ReadBaseFPMsg");
    QThread::msleep(1500); // three times the wait after a pass
    EXPECT_EQ(vreader_call_count("SDT_ReadBaseFPMsg"), reads) << "read before the window took";

    // The window, late, shows the first card with its photo and checks it against its own
    // templates.
    RD_TRY_EQ(text("tpye_label"), "中华人民共和国居民身份证");
    EXPECT_EQ(text("name_label"), "欧阳娜娜娜娜娜娜");
    EXPECT_TRUE(hasPicture("PIC_label"));
    EXPECT_EQ(text("label_12"), "请将手指放在指纹采集器上");
    kit.placeFinger(7, 100);
    RD_TRY_EQ(text("label_12"), "采集成功，请将手指拿开，\n等待比对结果");
    kit.liftFinger();
    RD_TRY_EQ(text("label_12"), "指纹对比结束，\n请放新的证件");
    EXPECT_TRUE(text("label_10").startsWith("比对成功")) << text("label_10").toStdString();
    // Then the next card is read.
    RD_EXPECT_TRY_EQ(text("tpye_label"), "中华人民共和国港澳台居民居住证");
}

TEST_F(WindowTest, CardTextThatLooksLikeMarkupIsShownAsText) {
    openWindow();
    QImage tiny(4, 4, QImage::Format_RGB888);
    tiny.fill(Qt::red);
    ASSERT_TRUE(tiny.save("x.png"));
    vreader::ResidentCardText card = residentCard();
    card.name = "<b>张三</b>";
    card.address = "<img src=\"x.png\"><br>北京";
    card.issue = "<i>公安局</i>";
    card.startDate = "<u>1</u>";
    placeCard(vreader::makeCardText(card));
    clickRead();
    RD_TRY_EQ(text("tpye_label"), "中华人民共和国居民身份证");
    EXPECT_EQ(padded("name_label"), "<b>张三</b>");
    EXPECT_EQ(padded("address_label"), "<img src=\"x.png\"><br>北京");
    EXPECT_EQ(padded("issue_label"), "<i>公安局</i>");
    // Every label of the three card pages draws its text as text.
    const auto labels =
        window->findChild<QStackedWidget *>("m_stackedWidget")->findChildren<QLabel *>();
    ASSERT_FALSE(labels.isEmpty());
    for (const QLabel *l : labels)
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();
}

} // namespace

// The window's minimum size is the same for the three pages, whatever cards come: a window
// shrunk to its minimum does not jump in width when the card type changes.
TEST_F(WindowTest, MinimumSizeStaysFromCardToCard) {
    openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->layout()->activate();
    const QSize atStart = window->minimumSize();
    clickRead();
    const struct {
        vreader::CardTextBlock text;
        const char *type;
    } cards[] = {
        {vreader::makeCardText(residentCard()), "中华人民共和国居民身份证"},
        {vreader::makeCardText(foreignerCard()), "外国人居住证"},
        {vreader::makeCardText(residentCard(true)), "中华人民共和国港澳台居民居住证"},
        {vreader::makeCardText(residentCard()), "中华人民共和国居民身份证"},
    };
    for (const auto &card : cards) {
        placeCard(card.text);
        RD_TRY_EQ(text("tpye_label"), card.type);
        window->layout()->activate(); // what the card's texts ask of the window, now
        EXPECT_EQ(window->minimumSize(), atStart) << card.type;
        if (page() == 2) { // a foreigner's card holds polling until Stop and Read
            clickStop();
            clickRead();
        }
        // The next card goes on once this one has been lifted and reported.
        const size_t seen = reports.size();
        RD_TRY_GT(reports.size(), seen);
    }
}
