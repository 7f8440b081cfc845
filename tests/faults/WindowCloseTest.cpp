// Closing the window at each phase of a card's road. Whatever the threads are doing, the
// window's destruction must wait for them, release the reader (which removes zp.bmp and
// fp.dat) and the fingerprint device once, and leave nothing running or arriving after.
#include "Deadline.h"
#include "SampleCards.h"
#include "StationFixture.h"

#include <VirtualReader.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

namespace {

// Phase names this class in the signature of reach, and the class takes Phase as its parameter, so
// one of them has to be declared ahead.
class WindowClose;

struct Phase {
    const char *name;
    std::function<void(WindowClose &)> reach; // brings the station to the phase
    // Rows that leave this out start the device; a row with false makes the test force a failing
    // scanner start and expect no device release.
    bool deviceStarted = true;
};

// GoogleTest finds this by overload lookup and prints the phase name instead of the raw bytes of
// the struct.
void PrintTo(const Phase &phase, std::ostream *os) {
    *os << phase.name;
}

class WindowClose : public ::testing::TestWithParam<Phase>, public StationFixture {
public:
    // Waits, without handling any event, until `done` holds (it happens on a worker thread); at
    // the deadline the test fails, saying what it waited for.
    static bool spinUntil(const std::function<bool()> &done, const char *what) {
        using namespace std::chrono_literals;
        readerdesk::test::Deadline deadline(20s, what);
        while (!done() && !deadline.passed())
            std::this_thread::sleep_for(5ms);
        return done();
    }
};

TEST_P(WindowClose, WaitsForTheThreadsAndReleasesEverythingOnce) {
    const Phase &phase = GetParam();
    // Set before openWindow(), so the window meets the failing scanner from its construction on.
    if (!phase.deviceStarted)
        kit.forceScannerInit(-2);
    ModalBoxCloser boxes;
    openWindow();
    // A failed ASSERT inside the lambda leaves only the lambda: the failure is recorded and the
    // window is still destroyed and checked below.
    phase.reach(*this);

    QElapsedTimer closing;
    closing.start();
    // Destroyed here and not with the fixture, so that the virtual devices can still be asked what
    // was called.
    window.reset();
    EXPECT_LT(closing.elapsed(), 5000) << "the destruction waits for one pass or cycle at most";
    // Holds for BeforeRead too, where no button was clicked: the port is closed once whether or
    // not a card was read.
    EXPECT_EQ(vreader_call_count("SDT_ClosePort"), 1);
    // A device that never started must not be ended or closed either, so both counts are then
    // zero.
    const int released = phase.deviceStarted ? 1 : 0;
    EXPECT_EQ(kit.algorithmCalls("FP_End"), released);
    EXPECT_EQ(kit.scannerCalls("LIVESCAN_Close"), released);
    EXPECT_FALSE(QFileInfo::exists("zp.bmp"));
    EXPECT_FALSE(QFileInfo::exists("fp.dat"));

    // Nothing goes on afterwards; events still queued for the window were dropped with it.
    const int finds = vreader_call_count("SDT_StartFindIDCard");
    const int captures = kit.scannerCalls("LIVESCAN_BeginCapture");
    // Gives anything still queued a chance to run; a find or capture started by it would change
    // the counts taken just before.
    QCoreApplication::processEvents();
    EXPECT_EQ(vreader_call_count("SDT_StartFindIDCard"), finds);
    EXPECT_EQ(kit.scannerCalls("LIVESCAN_BeginCapture"), captures);
}

const Phase kPhases[] = {
    {"BeforeRead", [](WindowClose &) {}},
    {"PollingWithoutACard",
     [](WindowClose &t) {
         t.clickRead();
         RD_TRY_GT(t.reports.size(), 0u);
     }},
    {"ReadUnderWay",
     [](WindowClose &t) {
         vreader_set_read_delay_ms(1000);
         placeCard(vreader::makeCardText(residentCard()));
         t.clickRead();
         RD_TRY_GT(vreader_call_count("SDT_SelectIDCard"), 0);
         ASSERT_EQ(t.emitted, 0);
     }},
    {"ResultNotYetShown",
     [](WindowClose &t) {
         placeCard(vreader::makeCardText(residentCard(true)));
         t.clickRead();
         // No event is handled meanwhile: the read's report waits in the window's queue.
         ASSERT_TRUE(
             t.spinUntil([&] { return t.emitted > 0; }, "a read reported by the polling thread"));
         ASSERT_EQ(vreader_call_count("SDT_ReadBaseFPMsg"), 1);
         ASSERT_TRUE(t.text("tpye_label").isEmpty());
     }},
    {"ForeignersCardHoldingPolling",
     [](WindowClose &t) {
         placeCard(vreader::makeCardText(foreignerCard()));
         t.clickRead();
         RD_TRY_EQ(t.text("tpye_label"), "外国人居住证");
         ASSERT_TRUE(QFileInfo::exists("zp.bmp"));
     }},
    {"CaptureUnderWay",
     [](WindowClose &t) {
         placeCard(vreader::makeCardText(residentCard()), t.fingerprintBlock(7, 11));
         t.clickRead();
         RD_TRY_GE(t.shown.load(), 2);
     }},
    {"PassWaitingForTheFingerToLift",
     [](WindowClose &t) {
         placeCard(vreader::makeCardText(residentCard()), t.fingerprintBlock(7, 11));
         t.clickRead();
         RD_TRY_EQ(t.text("label_12"), "请将手指放在指纹采集器上");
         t.kit.placeFinger(7, 100);
         RD_TRY_EQ(t.text("label_12"), "采集成功，请将手指拿开，\n等待比对结果");
         ASSERT_TRUE(QFileInfo::exists("fp.dat"));
     }},
    {"ComparisonUnderWay",
     [](WindowClose &t) {
         placeCard(vreader::makeCardText(residentCard()), t.fingerprintBlock(7, 11));
         t.clickRead();
         RD_TRY_EQ(t.text("label_12"), "请将手指放在指纹采集器上");
         t.kit.placeFinger(7, 100);
         RD_TRY_EQ(t.text("label_12"), "采集成功，请将手指拿开，\n等待比对结果");
         t.kit.liftFinger();
         // Closed as soon as the pass names the finger: its score is still to come.
         ASSERT_TRUE(t.spinUntil([&] { return t.compared.load(); }, "the comparison of the pass"));
     }},
    {"PassEndedAndPollingResumed",
     [](WindowClose &t) {
         placeCard(vreader::makeCardText(residentCard()), t.fingerprintBlock(7, 11));
         t.clickRead();
         RD_TRY_EQ(t.text("label_12"), "请将手指放在指纹采集器上");
         t.kit.placeFinger(7, 100);
         RD_TRY_EQ(t.text("label_12"), "采集成功，请将手指拿开，\n等待比对结果");
         t.kit.liftFinger();
         RD_TRY_EQ(t.text("label_12"), "指纹对比结束，\n请放新的证件");
         const size_t seen = t.reports.size();
         RD_TRY_GT(t.reports.size(), seen);
     }},
    {"RightAfterStop",
     [](WindowClose &t) {
         placeCard(vreader::makeCardText(residentCard(true)));
         t.clickRead();
         RD_TRY_EQ(t.text("tpye_label"), "中华人民共和国港澳台居民居住证");
         t.clickStop();
     }},
    {"FingerprintDeviceNeverStarted",
     [](WindowClose &t) {
         // The card asks for a pass that cannot start: its box, and polling stays held.
         placeCard(vreader::makeCardText(residentCard()), cardBlock(11, true, 12, false));
         t.clickRead();
         RD_TRY_EQ(t.text("tpye_label"), "中华人民共和国居民身份证");
         ASSERT_TRUE(QFileInfo::exists("fp.dat"));
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Road, WindowClose, ::testing::ValuesIn(kPhases),
                         [](const ::testing::TestParamInfo<Phase> &info) {
                             // Becomes part of the test name, so each phase name must be unique
                             // and hold only letters, digits or underscores.
                             return std::string(info.param.name);
                         });

} // namespace
