// Overhead of the fingerprint pass per capture cycle: what FP adds to a cycle beyond the
// pause that ends it and the four device calls (capture and quality), i.e. the buffer fill,
// the best-image copy, the two signals per cycle and their delivery to the GUI thread,
// where a receiver copies the best image out as the window's display slot does; the GUI
// side is clocked over the whole pass, delivery included.
//
//   readerdesk-bench-fingerprint [--cycles N]   (default 400)
//
// The pass runs on the virtual scanner (a synthetic finger on the platen) and algorithm
// with scripted qualities 60 then 40: a good image at once, then a finger that is never
// lifted, so the pass cycles in its removal phase until it is stopped. The cycle pause is
// shortened to 5 ms (the protected constructor the tests use) so that many cycles fit in
// a short run; the work per cycle does not depend on the pause.
#include "BenchReport.h"

#include <fingerprint/FP.h>

#include <VirtualAlgorithm.h>
#include <VirtualScanner.h>
#include <fpr.h>
#include <livescan.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kPauseMs = 5;

class BenchFP : public FP {
public:
    BenchFP() : FP(std::chrono::milliseconds(kPauseMs), nullptr) {}
};

void fail(const char *what) {
    std::fprintf(stderr, "readerdesk-bench-fingerprint: %s\n", what);
    std::exit(1);
}

// The floor a cycle stands on: a bare thread doing only the four device calls of a cycle
// and the pause, clocked the way the pass is. Appends the processor and wall time of each
// cycle.
void bareCycles(int cycles, std::vector<double> &cpus, std::vector<double> &walls) {
    std::thread loop([&] {
        std::vector<unsigned char> buffer(FP::ImageSize);
        double c0 = bench::threadCpuSeconds(), w0 = bench::monotonicSeconds();
        for (int i = 0; i < cycles; ++i) {
            unsigned char q = 0;
            LIVESCAN_BeginCapture(0);
            LIVESCAN_GetFPRawData(0, buffer.data());
            FP_GetQualityScore(buffer.data(), &q);
            LIVESCAN_EndCapture(0);
            const double c1 = bench::threadCpuSeconds(), w1 = bench::monotonicSeconds();
            if (i > 0) {
                cpus.push_back(c1 - c0);
                walls.push_back(w1 - w0);
            }
            c0 = c1;
            w0 = w1;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
        }
    });
    loop.join();
}

} // namespace

int main(int argc, char **argv) {
    int cycles = 400;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc)
            cycles = std::max(10, std::atoi(argv[++i]));
        else
            fail("usage: readerdesk-bench-fingerprint [--cycles N]");
    }
    QCoreApplication app(argc, argv);

    vscanner_place_synthetic_finger(7, 80);
    const int qualities[] = {60, 40};

    BenchFP fp;
    if (fp.InitDevice() != 0)
        fail("the fingerprint device does not start (is the device kit on LD_LIBRARY_PATH?)");

    // Rounds of a pass and of the bare loop in turn, so that a change in the load of the
    // shared machine weighs on both alike.
    constexpr int kRounds = 8;
    const int perRound = std::max(10, cycles / kRounds);

    // The pass thread's clocks at each cycle's ShowSignal (a direct call on that thread).
    std::vector<double> passCpu, passWall;
    QObject::connect(
        &fp, &FP::ShowSignal, &fp,
        [&] {
            passCpu.push_back(bench::threadCpuSeconds());
            passWall.push_back(bench::monotonicSeconds());
        },
        Qt::DirectConnection);

    // The GUI side: the display copy and the quality, as queued calls on this thread. Its
    // clock is the GUI thread's processor time over the whole pass, so the event loop's
    // wake-ups and the delivery of both signals count, not only the receivers.
    std::vector<unsigned char> display(FP::ImageSize);
    double guiCpu = 0.0;
    int shown = 0, shownInRound = 0;
    QObject receiver;
    QObject::connect(&fp, &FP::ShowSignal, &receiver, [&] {
        fp.CopyImage(display.data());
        ++shown;
        if (++shownInRound == perRound) {
            fp.StopCompare();
            QTimer::singleShot(3 * kPauseMs, &app, &QCoreApplication::quit);
        }
    });
    int lastQuality = 0;
    QObject::connect(&fp, &FP::PictureQualitySignal, &receiver, [&](int q) { lastQuality = q; });

    std::vector<char> card(FP::CardBlockSize, 0);
    card[4] = 1;
    card[5] = 11;
    std::vector<double> cycleCpu, cycleWall, bareCpu, bareWall;
    for (int round = 0; round < kRounds; ++round) {
        valgo_script_qualities(qualities, 2);
        passCpu.clear();
        passWall.clear();
        shownInRound = 0;
        const double gui0 = bench::threadCpuSeconds();
        if (fp.StartCompare(card.data(), int(card.size())) != 0)
            fail("the pass does not start");
        app.exec();
        guiCpu += bench::threadCpuSeconds() - gui0;
        fp.wait();
        for (size_t i = 2; i < passCpu.size(); ++i) { // the first two are the pass's start
            cycleCpu.push_back(passCpu[i] - passCpu[i - 1]);
            cycleWall.push_back(passWall[i] - passWall[i - 1]);
        }
        bareCycles(perRound, bareCpu, bareWall);
    }

    const double overheadCpu = bench::trimmedMean(cycleCpu) - bench::trimmedMean(bareCpu);
    const double wallBeyond = bench::trimmedMean(cycleWall) - bench::trimmedMean(bareWall);
    const double guiPerCycle = shown > 0 ? guiCpu / shown : 0.0;
    const double bareCpuMean = bench::trimmedMean(bareCpu);
    const double bareWallMean = bench::trimmedMean(bareWall);

    bench::printRow(
        "6 Fingerprint pass overhead per capture cycle",
        bench::format("%.1f us CPU on the pass thread", overheadCpu * 1e6) +
            bench::format(" + %.1f us CPU on the GUI thread", guiPerCycle * 1e6) +
            bench::format("; wall %.2f ms beyond pause and device calls", wallBeyond * 1e3),
        "-", "-",
        bench::format("mean of the middle 80%% of %.0f cycles in 8 rounds; ",
                      double(cycleCpu.size())) +
            bench::format("a bare loop of the four device calls and the pause (%.3f ms CPU",
                          bareCpuMean * 1e3) +
            bench::format(", %.3f ms wall a cycle), run in turn with the pass, taken off ",
                          bareWallMean * 1e3) +
            "(virtual scanner with a synthetic finger, virtual algorithm with scripted "
            "qualities); GUI side: the GUI thread's processor time over each pass "
            "(StartCompare, event loop wake-ups, queued delivery of ShowSignal and "
            "PictureQualitySignal, CopyImage of the 92160-byte best image, the quality slot) "
            "per cycle shown; pause 5 ms instead of 200 ms; the device calls alone scatter by tens "
            "of us "
            "between runs, so read the pass thread figure as an order of magnitude");
    (void)lastQuality;
    fp.FreeDevice();
    return 0;
}
