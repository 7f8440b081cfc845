// Verification passes on the virtual scanner and algorithm, with scripted qualities and
// match scores, and the start-up and release of the device.
#include "Deadline.h"
#include "DeviceKit.h"
#include "Emulation.h"

#include "fingerprint/FP.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>

using namespace std::chrono_literals;

namespace {

using Signals = std::vector<std::string>;

// FP with a shorter pause between cycles, so that a forty-cycle pass takes no time.
class QuickFP : public FP {
public:
    // Tests that must step in while a pass is running hand in a longer pause.
    explicit QuickFP(std::chrono::milliseconds pause = 1ms) : FP(pause, nullptr) {}
};

// Records FP's signals as tokens: F<status>, S (show), Q<quality>, N<finger>, P<score>.
class SignalRecorder {
public:
    // Direct: recorded on the emitting thread, as emitted. Auto: delivered to `context`'s
    // thread, as the window receives them.
    explicit SignalRecorder(FP &fp, QObject *context = nullptr) {
        // The connected lambdas keep a pointer to this recorder and are not disconnected when it
        // is destroyed, so no pass may emit after that.
        QObject *receiver = context ? context : &fp;
        const Qt::ConnectionType type = context ? Qt::AutoConnection : Qt::DirectConnection;
        QObject::connect(
            &fp, &FP::FPSignal, receiver, [this](int s) { add("F" + std::to_string(s)); }, type);
        // QString::number keeps six significant digits, so 0.9f becomes "0.9"; std::to_string
        // would give "0.900000" and miss the expected tokens.
        QObject::connect(
            &fp, &FP::FPScoreSignal, receiver,
            [this](float s) { add("P" + QString::number(s).toStdString()); }, type);
        QObject::connect(
            &fp, &FP::FPNoSignal, receiver, [this](int n) { add("N" + std::to_string(n)); }, type);
        QObject::connect(
            &fp, &FP::ShowSignal, receiver, [this] { add("S"); }, type);
        QObject::connect(
            &fp, &FP::PictureQualitySignal, receiver,
            [this](int q) { add("Q" + std::to_string(q)); }, type);
    }

    // Empties the list, so the next call returns just what came in between. The set of threads is
    // kept.
    Signals take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_signals, {});
    }

    // Waits until a token starting with `prefix` has been recorded.
    bool waitFor(const std::string &prefix,
                 std::chrono::milliseconds limit = readerdesk::test::scaled(30s)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] {
            for (const std::string &s : m_signals)
                if (s.rfind(prefix, 0) == 0)
                    return true;
            return false;
        });
    }

    // Covers all tokens since construction, including those already taken; false if nothing was
    // recorded.
    bool onlyOnThread(QThread *thread) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads.size() == 1 && *m_threads.begin() == thread;
    }

private:
    void add(std::string token) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signals.push_back(std::move(token));
        m_threads.insert(QThread::currentThread());
        m_changed.notify_all();
    }

    // Guards the token list and the thread set: add() may run on the pass's thread while the test
    // reads.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Signals m_signals;
    std::set<QThread *> m_threads;
};

Signals operator+(Signals a, const Signals &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One capture cycle shows the image and then reports its quality: cycles(53, 2) is S, Q53, S, Q53.
Signals cycles(int quality, int count = 1) {
    Signals s;
    for (int i = 0; i < count; ++i)
        s = s + Signals{"S", "Q" + std::to_string(quality)};
    return s;
}

Signals status(int s) {
    return {"F" + std::to_string(s)};
}

// The comparison: the best image shown and graded again, then finger and score.
Signals comparison(int bestQuality, int finger, const std::string &score) {
    // comparison(54, 1, "0.9") is S, Q54, N1, P0.9.
    return cycles(bestQuality) + Signals{"N" + std::to_string(finger), "P" + score};
}

// Captures that beat every earlier one: each replaces the best image and has the scanner
// empty the capture buffer. The comparison's grading never beats the best.
int replacements(const Signals &expected) {
    // Derived from the expected tokens: Q60, Q70, Q10 and the comparison's Q70 give 2, as an equal
    // quality does not count. A change of finger does not restart the search for the best, so 21
    // followed by many 53s also gives 2.
    int best = 0, count = 0;
    for (const std::string &s : expected)
        if (s[0] == 'Q' && std::stoi(s.substr(1)) > best) {
            best = std::stoi(s.substr(1));
            ++count;
        }
    return count;
}

// The length is passed apart from the block, so a test can announce fewer bytes than the block
// has, or a negative number.
int start(FP &fp, const std::vector<unsigned char> &block, int length) {
    return fp.StartCompare(reinterpret_cast<const char *>(block.data()), length);
}

// --- Passes driven by scripted qualities ------------------------------------------------

struct Template {
    int code;
    bool present;
    float score; // scripted for the code; below 0: not scripted
};

struct Scenario {
    const char *name;
    // A script may be shorter than its pass; later captures are then expected to get its last
    // value, as {20} does for forty cycles.
    std::vector<int> qualities;
    Template first, second;
    int blockLength; // bytes handed to StartCompare; above 1024 the block has a tail
    Signals expected;
    // One for each template that is present within the given length, so 0 to 2.
    int matches; // FP_ImageMatch calls
};

// The qualities sit on the edges of the pass's decisions: 20 is no finger and 21 is a touch, 53 is
// too poor and 54 is captured, 30 still counts as a finger on the scanner and 29 as lifted. In the
// time-out case the first ChangeFinger comes after 16 cycles, the 21 included, and the second
// after 15 more, with TimedOut right behind it.
std::vector<Scenario> scenarios() {
    // t12 is present but has no scripted score: it must still be matched, hence 2 matches, and
    // lose to 0.9. The later rows vary the finger codes: 11 to 20 are reported as 1 to 10, 98 as
    // 12, and 21 and 99 as 0. Where both scores are equal, the first finger is reported.
    const Template t11{11, true, 0.9f}, t12{12, true, -1};
    return {
        {"AlwaysQuality20EndsWithNoFinger",
         {20},
         t11,
         t12,
         1024,
         status(FP::Started) + cycles(20, 40) + status(FP::NoFinger),
         0},
        {"Touch21Then53ChangesFingerTwiceThenTimesOut",
         {21, 53},
         t11,
         t12,
         1024,
         status(FP::Started) + cycles(21) + cycles(53, 14) + cycles(53) + status(FP::ChangeFinger) +
             cycles(53, 14) + cycles(53) + status(FP::ChangeFinger) + status(FP::TimedOut),
         0},
        {"Good54WaitsAt30ComparesAt29",
         {54, 30, 30, 30, 29},
         t11,
         t12,
         1024,
         status(FP::Started) + cycles(54) + status(FP::Captured) + cycles(30, 3) + cycles(29) +
             comparison(54, 1, "0.9"),
         2},
        {"BetterImageWhileLiftingIsCompared",
         {60, 70, 10},
         t11,
         t12,
         1024,
         status(FP::Started) + cycles(60) + status(FP::Captured) + cycles(70) + cycles(10) +
             comparison(70, 1, "0.9"),
         2},
        {"EqualCaptureKeepsTheEarlierImage",
         {60, 60, 10},
         t11,
         t12,
         1024,
         status(FP::Started) + cycles(60) + status(FP::Captured) + cycles(60) + cycles(10) +
             comparison(60, 1, "0.9"),
         2},
        {"EqualScoresReportFirstFinger",
         {60, 10},
         {12, true, 0.8f},
         {17, true, 0.8f},
         1024,
         status(FP::Started) + cycles(60) + status(FP::Captured) + cycles(10) +
             comparison(60, 2, "0.8"),
         2},
        {"SecondHigherReportsSecondFinger",
         {60, 10},
         {12, true, 0.3f},
         {17, true, 0.9f},
         1024,
         status(FP::Started) + cycles(60) + status(FP::Captured) + cycles(10) +
             comparison(60, 7, "0.9"),
         2},
        {"BothAbsentReportFirstFingerAtZero",
         {60, 10},
         {13, false, 0.9f},
         {14, false, 0.9f},
         1024,
         status(FP::Started) + cycles(60) + status(FP::Captured) + cycles(10) +
             comparison(60, 3, "0"),
         0},
        {"Code99IsFingerZero",
         {60, 10},
         {99, true, 0.9f},
         {21, true, 0.2f},
         1024,
         status(FP::Started) + cycles(60) + status(FP::Captured) + cycles(10) +
             comparison(60, 0, "0.9"),
         2},
        {"Code21IsFingerZero",
         {60, 10},
         {16, true, 0.2f},
         {21, true, 0.9f},
         1024,
         status(FP::Started) + cycles(60) + status(FP::Captured) + cycles(10) +
             comparison(60, 0, "0.9"),
         2},
        {"HandUncertainCodes",
         {60, 10},
         {97, true, 0.5f},
         {98, true, 0.7f},
         1024,
         status(FP::Started) + cycles(60) + status(FP::Captured) + cycles(10) +
             comparison(60, 12, "0.7"),
         2},
        {"HalfBlockLeavesSecondAbsent",
         {60, 10},
         {15, true, 0.75f},
         {18, true, 0.95f},
         512,
         status(FP::Started) + cycles(60) + status(FP::Captured) + cycles(10) +
             comparison(60, 5, "0.75"),
         1},
        {"LongBlockTakesFirst1024Bytes",
         {60, 10},
         {19, true, 0.6f},
         {20, true, 0.65f},
         2048,
         status(FP::Started) + cycles(60) + status(FP::Captured) + cycles(10) +
             comparison(60, 10, "0.65"),
         2},
        {"NegativeLengthIsEmptyBlock",
         {60, 10},
         t11,
         t12,
         -7,
         status(FP::Started) + cycles(60) + status(FP::Captured) + cycles(10) +
             comparison(60, 0, "0"),
         0},
    };
}

// Lets GoogleTest print a failing parameter by its name instead of as raw bytes. It is found
// through the argument's namespace, so it must stay in the same one as Scenario.
void PrintTo(const Scenario &s, std::ostream *os) {
    *os << s.name;
}

class FingerprintPass : public ::testing::TestWithParam<Scenario> {};

TEST_P(FingerprintPass, EmitsExactlyTheExpectedSignals) {
    const Scenario &s = GetParam();
    DeviceKit kit;
    QuickFP fp;
    ASSERT_EQ(fp.InitDevice(), FP::DeviceReady);
    kit.scriptQualities(s.qualities);
    for (const Template &t : {s.first, s.second})
        if (t.score >= 0)
            kit.scriptMatchScore(t.code, t.score);
    std::vector<unsigned char> block =
        cardBlock(s.first.code, s.first.present, s.second.code, s.second.present);
    // The inner max turns -7 into 0, which would otherwise become a huge size. A length of 512
    // keeps the full block, so the second template is there and just the length hides it. For 2048
    // the tail is filled with 0x01, so it differs from an empty one.
    block.resize(std::max<std::size_t>(block.size(), std::max(s.blockLength, 0)), 0x01);

    // Connected before the pass starts, because Started is emitted while StartCompare is still
    // running.
    SignalRecorder recorder(fp);
    ASSERT_EQ(start(fp, block, s.blockLength), 0);
    ASSERT_TRUE(fp.wait(60000));
    EXPECT_EQ(recorder.take(), s.expected);
    EXPECT_EQ(kit.algorithmCalls("FP_ImageMatch"), s.matches);
    EXPECT_EQ(kit.scannerCalls("LIVESCAN_SetBufferEmpty"), replacements(s.expected));
    // Every image fetched must have its own begin and end of capture, also in passes that end
    // without a comparison.
    const int cycleCount = kit.scannerCalls("LIVESCAN_GetFPRawData");
    EXPECT_EQ(kit.scannerCalls("LIVESCAN_BeginCapture"), cycleCount);
    EXPECT_EQ(kit.scannerCalls("LIVESCAN_EndCapture"), cycleCount);
}

// Uses the scenario's name as the test's name, so names must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scripted, FingerprintPass, ::testing::ValuesIn(scenarios()),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The pass's lifetime -----------------------------------------------------------------

TEST(FingerprintThread, NotInitialisedRefusesThePassSilently) {
    DeviceKit kit;
    QuickFP fp;
    SignalRecorder recorder(fp);
    const auto block = cardBlock(11, true, 12, true);
    EXPECT_EQ(start(fp, block, 1024), -1);
    // Gives a thread started by mistake time to emit something before the checks.
    QThread::msleep(20);
    EXPECT_FALSE(fp.isRunning());
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_EQ(kit.scannerCalls("LIVESCAN_BeginCapture"), 0);
}

TEST(FingerprintThread, StopInRemovalPhaseEndsWithoutComparisonAndNextPassIsFresh) {
    DeviceKit kit;
    QuickFP fp(5ms);
    ASSERT_EQ(fp.InitDevice(), FP::DeviceReady);
    kit.scriptMatchScore(11, 0.9f);
    kit.scriptQualities({60}); // the finger stays on the scanner
    const auto block = cardBlock(11, true, 12, false);
    SignalRecorder recorder(fp);
    ASSERT_EQ(start(fp, block, 1024), 0);
    // Status 2 is Captured; from here on the pass waits for the finger to be lifted, and the stop
    // must fall into that phase.
    ASSERT_TRUE(recorder.waitFor("F2"));
    fp.StopCompare();
    ASSERT_TRUE(fp.wait(10000));

    // How many cycles run before the stop takes effect depends on timing. So the fixed beginning
    // is compared exactly and the rest just by its form.
    Signals first = recorder.take();
    const Signals head = status(FP::Started) + cycles(60) + status(FP::Captured);
    ASSERT_GE(first.size(), head.size());
    EXPECT_EQ(Signals(first.begin(), first.begin() + head.size()), head);
    const Signals tail(first.begin() + head.size(), first.end());
    // An odd number of tokens fails too: 5 tokens would be compared with 2 cycles, which are 4.
    EXPECT_EQ(tail, cycles(60, int(tail.size() / 2))); // captures only, no comparison
    EXPECT_EQ(kit.algorithmCalls("FP_ImageMatch"), 0);

    // The second pass must give the full sequence from Started on, with nothing kept from the
    // stopped one.
    kit.scriptQualities({60, 10});
    ASSERT_EQ(start(fp, block, 1024), 0);
    ASSERT_TRUE(fp.wait(10000));
    EXPECT_EQ(recorder.take(), status(FP::Started) + cycles(60) + status(FP::Captured) +
                                   cycles(10) + comparison(60, 1, "0.9"));
}

// The scanner unplugged in a pass ends it with its own status at once, not with "no finger"
// forty cycles later; the next pass opens it anew, and is refused while it stays away.
TEST(FingerprintThread, ScannerLostInAPassThenFoundAgain) {
    DeviceKit kit;
    QuickFP fp(5ms);
    ASSERT_EQ(fp.InitDevice(), FP::DeviceReady);
    kit.scriptMatchScore(11, 0.9f);
    kit.scriptQualities({10}); // no finger yet
    const auto block = cardBlock(11, true, 12, false);
    SignalRecorder recorder(fp);
    ASSERT_EQ(start(fp, block, 1024), 0);
    ASSERT_TRUE(recorder.waitFor("Q10"));
    kit.attachScanner(false);
    ASSERT_TRUE(fp.wait(10000));
    Signals lost = recorder.take();
    ASSERT_FALSE(lost.empty());
    EXPECT_EQ(lost.back(), "F" + std::to_string(FP::DeviceLost));
    EXPECT_EQ(std::count(lost.begin(), lost.end(), "F5"), 0);
    EXPECT_EQ(Signals(lost.begin(), lost.end() - 1),
              status(FP::Started) + cycles(10, int(lost.size() - 2) / 2));
    const int opens = kit.scannerCalls("LIVESCAN_Init");

    // Still unplugged: opened again in vain, no pass, no signal.
    EXPECT_EQ(start(fp, block, 1024), FP::DeviceNotReady);
    EXPECT_FALSE(fp.isRunning());
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_EQ(kit.scannerCalls("LIVESCAN_Init"), opens + 1);

    // Plugged in again: closed, opened, and the pass runs to its result.
    kit.attachScanner(true);
    kit.scriptQualities({60, 10});
    const int closes = kit.scannerCalls("LIVESCAN_Close");
    ASSERT_EQ(start(fp, block, 1024), 0);
    ASSERT_TRUE(fp.wait(10000));
    EXPECT_EQ(recorder.take(), status(FP::Started) + cycles(60) + status(FP::Captured) +
                                   cycles(10) + comparison(60, 1, "0.9"));
    EXPECT_EQ(kit.scannerCalls("LIVESCAN_Init"), opens + 2);
    EXPECT_EQ(kit.scannerCalls("LIVESCAN_Close"), closes + 1);

    // Found again, it is no longer reopened for every pass.
    kit.scriptQualities({60, 10});
    ASSERT_EQ(start(fp, block, 1024), 0);
    ASSERT_TRUE(fp.wait(10000));
    EXPECT_EQ(kit.scannerCalls("LIVESCAN_Init"), opens + 2);
}

TEST(FingerprintThread, StartDuringLastPauseWaitsThenRunsAFreshPass) {
    DeviceKit kit;
    // The pass pauses once more after emitting its score. 400 ms leaves the test time to start the
    // next pass within that pause.
    QuickFP fp(400ms);
    ASSERT_EQ(fp.InitDevice(), FP::DeviceReady);
    kit.scriptMatchScore(11, 0.9f);
    kit.scriptQualities({60, 10});
    const auto block = cardBlock(11, true, 12, false);
    SignalRecorder recorder(fp);
    ASSERT_EQ(start(fp, block, 1024), 0);
    ASSERT_TRUE(recorder.waitFor("P"));
    ASSERT_TRUE(fp.isRunning()); // the old pass sleeps its last pause
    recorder.take();

    // 54 is below the first pass's 60, so a best image left over from that pass would beat the new
    // capture and show up as Q60.
    kit.scriptQualities({54, 10});
    ASSERT_EQ(start(fp, block, 1024), 0);
    ASSERT_TRUE(fp.wait(10000));
    EXPECT_EQ(recorder.take(), status(FP::Started) + cycles(54) + status(FP::Captured) +
                                   cycles(10) + comparison(54, 1, "0.9"));
}

TEST(FingerprintThread, WindowReceivesSignalsInOrderOnItsThreadAndStatusOneAtOnce) {
    DeviceKit kit;
    QuickFP fp;
    ASSERT_EQ(fp.InitDevice(), FP::DeviceReady);
    kit.scriptMatchScore(17, 0.7f);
    kit.scriptQualities({21, 54, 10});
    QObject window;
    SignalRecorder recorder(fp, &window);
    QEventLoop loop;
    // The pass's thread emits finished after its other signals, so the quit is queued behind them
    // and the loop delivers them all first. The timer limits the wait if the pass hangs.
    QObject::connect(&fp, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);

    const auto block = cardBlock(11, false, 17, true);
    ASSERT_EQ(start(fp, block, 1024), 0);
    // Started is emitted on the calling thread and so delivered directly. The signals from the
    // pass's thread are queued until the loop runs, which is why this list holds a single token.
    EXPECT_EQ(recorder.take(), status(FP::Started)); // before StartCompare returned
    loop.exec();
    ASSERT_TRUE(fp.isFinished());
    EXPECT_EQ(recorder.take(), cycles(21) + cycles(54) + status(FP::Captured) + cycles(10) +
                                   comparison(54, 7, "0.7"));
    // The window belongs to the main thread, so every token, queued or direct, must have been
    // recorded there.
    EXPECT_TRUE(recorder.onlyOnThread(QCoreApplication::instance()->thread()));
}

// The real virtual devices, no scripts: a firm finger is captured, lifted and matched
// against its own template, while the window copies the best image all along.
TEST(FingerprintThread, CapturedFingerMatchesItsTemplateWhileImagesAreCopied) {
    DeviceKit kit;
    QuickFP fp(2ms);
    ASSERT_EQ(fp.InitDevice(), FP::DeviceReady);
    std::vector<unsigned char> block = kit.enrol(5, 14);
    block.resize(1024, 0);
    kit.placeFinger(5, 100);
    SignalRecorder recorder(fp);
    QObject::connect(
        &fp, &FP::FPSignal, &fp,
        [&](int s) {
            if (s == 2)
                kit.liftFinger();
        },
        Qt::DirectConnection);

    ASSERT_EQ(start(fp, block, 1024), 0);
    std::vector<unsigned char> shown(FP::ImageSize);
    readerdesk::test::Deadline passEnds(std::chrono::seconds(30), "the pass to end");
    while (!fp.wait(1) && !passEnds.passed())
        fp.CopyImage(shown.data());
    fp.CopyImage(shown.data());

    const Signals got = recorder.take();
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[0], "F1");
    EXPECT_EQ(got[got.size() - 2], "N4");
    const float score = std::stof(got.back().substr(1));
    EXPECT_GT(score, 0.68f);
    EXPECT_GE(kit.quality(shown), 54);
}

// --- Start-up and release ------------------------------------------------------------------

struct InitCase {
    const char *name;
    int scannerInit; // forced LIVESCAN_Init result; 1: as the device answers
    int algorithmBegin;
    // 0 is ready, -1 a scanner that did not start, -2 an algorithm that did not.
    int expected;
    int begins; // FP_Begin calls
};

// Prints the case's name in failure messages, as for Scenario.
void PrintTo(const InitCase &c, std::ostream *os) {
    *os << c.name;
}

class FingerprintInit : public ::testing::TestWithParam<InitCase> {};

TEST_P(FingerprintInit, ResultAndCalls) {
    const InitCase &c = GetParam();
    // The kit comes first and outlives FP: its handles keep the libraries loaded, so the forced
    // results are in place when FP opens them and the counters can be read after FP is gone.
    DeviceKit kit;
    kit.forceScannerInit(c.scannerInit);
    kit.forceAlgorithmBegin(c.algorithmBegin);
    {
        QuickFP fp;
        EXPECT_EQ(fp.InitDevice(), c.expected);
        EXPECT_EQ(kit.scannerCalls("LIVESCAN_Init"), 1);
        // The scanner is started first; if it fails, the algorithm is not begun, so 0 calls are
        // expected.
        EXPECT_EQ(kit.algorithmCalls("FP_Begin"), c.begins);
        fp.FreeDevice();
    }
    // Read after FP's destructor has run, so a second release from there would be counted as well.
    // The three failing cases expect 0 for both calls.
    EXPECT_EQ(kit.algorithmCalls("FP_End"), c.expected == 0 ? 1 : 0);
    EXPECT_EQ(kit.scannerCalls("LIVESCAN_Close"), c.expected == 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Device, FingerprintInit,
                         ::testing::Values(InitCase{"BothStart", 1, 1, 0, 1},
                                           InitCase{"ScannerInitZero", 0, 1, -1, 0},
                                           InitCase{"ScannerInitMinusOne", -1, 1, -1, 0},
                                           InitCase{"AlgorithmBeginZero", 1, 0, -2, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

enum class Release { FreeTwice, FreeThenDestroy, DestroyOnly };

class FingerprintRelease : public ::testing::TestWithParam<Release> {};

// The destructor must release a device that is still held and leave one alone that FreeDevice has
// already released. All three ways therefore end with one FP_End and one LIVESCAN_Close.
TEST_P(FingerprintRelease, EndsAndClosesExactlyOnce) {
    DeviceKit kit;
    {
        QuickFP fp;
        ASSERT_EQ(fp.InitDevice(), FP::DeviceReady);
        if (GetParam() != Release::DestroyOnly)
            fp.FreeDevice();
        if (GetParam() == Release::FreeTwice)
            fp.FreeDevice();
        const auto block = cardBlock(11, true, 12, true);
        if (GetParam() != Release::DestroyOnly) {
            EXPECT_EQ(start(fp, block, 1024), -1); // released: no pass any more
        }
    }
    EXPECT_EQ(kit.algorithmCalls("FP_End"), 1);
    EXPECT_EQ(kit.scannerCalls("LIVESCAN_Close"), 1);
}

INSTANTIATE_TEST_SUITE_P(Device, FingerprintRelease,
                         ::testing::Values(Release::FreeTwice, Release::FreeThenDestroy,
                                           Release::DestroyOnly));

// RTLD_NOLOAD opens a library just if it is already loaded, but then adds a reference. Without the
// dlclose the check itself would keep the library in memory.
bool loaded(const char *file) {
    void *handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Uses no DeviceKit, because its handles would keep both libraries loaded and the last two checks
// would fail.
TEST(FingerprintThread, DestructionDuringAPassStopsItAndUnloadsBothLibraries) {
    {
        QuickFP fp(5ms);
        ASSERT_EQ(fp.InitDevice(), FP::DeviceReady);
        // Shows that the names match what FP loaded; otherwise the checks for false at the end
        // would prove nothing.
        ASSERT_TRUE(loaded("libID_Fpr.so"));
        ASSERT_TRUE(loaded("libID_FprCap.so"));
        const auto block = cardBlock(11, true, 12, true);
        ASSERT_EQ(start(fp, block, 1024), 0);
        // A pass that sees no finger takes forty cycles, about 200 ms with these pauses, so the
        // destructor runs in the middle of it.
        QThread::msleep(20);
    }
    EXPECT_FALSE(loaded("libID_FprCap.so"));
    EXPECT_FALSE(loaded("libID_Fpr.so"));
}

} // namespace
