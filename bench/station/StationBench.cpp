// The station's window and threads on the virtual devices, in one process, set up as
// main() sets them up (log handler, window, icon, shown):
//  2. software overhead per card: from the moment the virtual reader's read call returns
//     the card's data to the moment the window has handled the card's read result and
//     repainted (the first update request after the display slot); median and p99 over
//     the cards, photo decoded every time; with the processor time of the polling thread
//     (read return to ReadSignal) and of the GUI thread (display slot, the events it leaves
//     before the repaint, and the repaint);
//  3. idle cost: processor time of the whole process while polling with no card, and
//     while polling is held (after a foreigner's card);
//  5. memory (anonymous, PSS, RSS) after start-up, after card 100, at each quarter and
//     after the last card of a soak that goes on past the timed cards (10,000 cards by
//     default), with the growth in its second half, where a leak shows apart from the
//     settling of caches and allocator arenas;
//  6. the GUI side of the fingerprint pass with the window's own slots (image shown,
//     quality), per capture cycle.
// Beside 2, two bounds on how far painting less could bring it: the same round of cards
// with the page captions drawing nothing, and with no label drawing anything, interleaved
// round by round with the round as shipped so that all three see the same machine.
//
//   readerdesk-bench-station [--cards N] [--idle-seconds S] [--cycles C] [--soak-cards M]
//                            [--overhead-only] [--records off|results|full]
//   (defaults 200 timed cards, 20 s each idle figure, 25 capture cycles, 10,000 cards in
//   all for the memory soak; the memory goal is judged only when M is at least 10,000;
//   --overhead-only prints figure 2 on the mix alone, for a run at another scale: the row
//   names the window's device pixel ratio when it is not 1)
//
// The soak shortens the sleeps of the polling thread and the fingerprint pass a hundred
// times (nanosleep is interposed in this program), so that 10,000 cards fit in minutes;
// the work per card and so the memory it takes are those of the station as it ships.
//
// Cards go round: resident card with fingerprints, permit without, foreigner's card,
// resident card without, permit with; a card with fingerprints runs a full pass (a good
// capture, then the finger lifted, then the comparison). After a foreigner's card the
// benchmark presses Stop and Read, as the operator does.
#include "BenchCards.h"
#include "BenchReport.h"
#include "BenchWindow.h"
#include "BenchWorkDir.h"

#include <records/RecordsHost.h>
#include <shell/IDReaderN.h>
#include <shell/LogMessageHandler.h>

#include <VirtualAlgorithm.h>
#include <VirtualPhotoDecoder.h>
#include <VirtualReader.h>
#include <VirtualScanner.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {
// The yardstick of the overhead per card: a card with fingerprints (text, photo and 1024
// bytes of templates, with the frames of find, select and read) takes 207 ms on the
// reader's 115200 baud line. The station's own work on it stays at most 2 % of that on
// the mix of types, and at most 2 ms for cards of one type in a row.
constexpr double kCardOnTheLineSeconds = 0.207;
constexpr double kMixGoalSeconds = 0.004;
constexpr double kSameTypeGoalSeconds = 0.002;
// Divides every sleep of the process while above 1 (the soak); 1 leaves them as they are.
std::atomic<int> g_sleepDivisor{1};
} // namespace

// The polling thread and the fingerprint pass sleep through QThread::msleep, which ends in
// nanosleep: this definition in the program comes before the C library's for every library
// the program loads.
extern "C" __attribute__((visibility("default"))) int nanosleep(const timespec *request,
                                                                timespec *remaining) {
    using Real = int (*)(const timespec *, timespec *);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "nanosleep"));
    const int divisor = g_sleepDivisor.load(std::memory_order_relaxed);
    if (divisor <= 1 || request == nullptr)
        return real(request, remaining);
    const long long ns = (request->tv_sec * 1000000000LL + request->tv_nsec) / divisor;
    const timespec shorter{static_cast<time_t>(ns / 1000000000LL),
                           static_cast<long>(ns % 1000000000LL)};
    return real(&shorter, nullptr);
}

// Bytes the C library's allocator has handed out and not got back, in MiB: tells growth
// of live allocations from memory the allocator keeps after frees.
static double heapInUseMiB() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The window's thread objects, as its tests reach them.
struct WindowProbe {
    static CShowInformation &reader(IDReaderN &window) { return window.m_readThread; }
    static FP &fp(IDReaderN &window) { return window.m_fpThread; }
};

namespace {

void fail(const std::string &what) {
    std::fprintf(stderr, "readerdesk-bench-station: %s\n", what.c_str());
    std::exit(1);
}

double rusageCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One card on its way: the read's return (from the virtual reader), the polling thread's
// processor clock when it reported the card, and the display slot's processor time.
struct CardInFlight {
    double readWall = 0.0;
    double readCpu = 0.0;
    double emitCpu = 0.0;
    double decodeCpu = 0.0;
    double slotCpu = 0.0;
};

struct CardSample {
    double wall = 0.0;       // read return to repainted
    double pollingCpu = 0.0; // read return to ReadSignal, polling thread
    double decodeCpu = 0.0;  // of which the photo decoder (the outside library's stand-in)
    double guiCpu = 0.0;     // display slot, the events it left and the repaint, GUI thread
    double paintCpu = 0.0;   // of which the repaint
};

// The clocks of a run of cards, one series each, and their quantiles in milliseconds.
struct CardClocks {
    std::vector<double> wall, pollingCpu, decodeCpu, guiCpu, paintCpu;

    explicit CardClocks(const std::vector<CardSample> &samples) {
        for (const CardSample &s : samples) {
            wall.push_back(s.wall);
            pollingCpu.push_back(s.pollingCpu);
            decodeCpu.push_back(s.decodeCpu);
            guiCpu.push_back(s.guiCpu);
            paintCpu.push_back(s.paintCpu);
        }
    }
    static double ms(const std::vector<double> &series, double q = 0.5) {
        return bench::quantile(series, q) * 1e3;
    }
};

// Clocks the GUI thread: every event it delivers, and the repaint that follows a card.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override {
        if (m_depth++ > 0) {
            // The window's repaint can come inside another event (a layout request that
            // resizes the window flushes it there): it still ends the card.
            const bool repaint = m_pending && bench::isWindowRepaint(receiver, event, window);
            const double c0 = repaint ? bench::threadCpuSeconds() : 0.0;
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            if (repaint)
                finishCard(bench::threadCpuSeconds() - c0);
            return handled;
        }
        // The event that runs the display slot is clocked by the slot itself: it sets
        // `m_pending`, and must not count once more among the events it left.
        const bool wasPending = m_pending;
        const double c0 = bench::threadCpuSeconds();
        const bool handled = QApplication::notify(receiver, event);
        const double cpu = bench::threadCpuSeconds() - c0;
        --m_depth;
        const bool repaint = bench::isWindowRepaint(receiver, event, window);
        if (repaint && m_pending) {
            finishCard(cpu);
        } else if (m_pending && wasPending) {
            // What the slot left for the event loop before the repaint (the layouts'
            // requests above all) is the card's work too.
            m_between += cpu;
        }
        return handled;
    }

    void finishCard(double paintCpu) {
        m_pending = false;
        CardSample s;
        s.wall = bench::monotonicSeconds() - m_card.readWall;
        s.pollingCpu = m_card.emitCpu - m_card.readCpu;
        s.decodeCpu = m_card.decodeCpu;
        s.guiCpu = m_card.slotCpu + m_between + paintCpu;
        s.paintCpu = paintCpu;
        if (onCardPainted)
            onCardPainted(s);
    }

    // Called (GUI thread) right after the display slot handled a card.
    void cardShown(const CardInFlight &card) {
        m_card = card;
        m_pending = true;
        m_between = 0.0;
    }

    QWidget *window = nullptr;
    std::function<void(const CardSample &)> onCardPainted;

private:
    int m_depth = 0;
    bool m_pending = false;
    double m_between = 0.0;
    CardInFlight m_card;
};

// Swallows the paint events of the labels it is installed on: they draw nothing, not even
// what lies beneath them. Only for the bounds, where the window is then wrong on purpose.
class UnpaintedLabels : public QObject {
public:
    void cover(const QList<QLabel *> &labels) {
        for (QLabel *label : labels)
            label->installEventFilter(this);
        m_labels = labels;
    }
    void uncover() {
        for (QLabel *label : m_labels)
            label->removeEventFilter(this);
        m_labels.clear();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Paint; }

private:
    QList<QLabel *> m_labels;
};

// Runs the event loop until `done` is called or `timeoutMs` passed; false on timeout.
bool runUntil(const std::function<void(std::function<void()>)> &arm, int timeoutMs) {
    QEventLoop loop;
    bool finished = false;
    arm([&] {
        finished = true;
        loop.quit();
    });
    if (!finished) {
        // A timer of this call's own: a single-shot one would outlive the call by up to
        // `timeoutMs`, and thousands of them in a soak would count as the station's memory.
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(timeoutMs);
        loop.exec();
    }
    return finished;
}

using bench::runFor;

// Processor time of the process per second of wall time, over `seconds`, as a share of
// one core in percent.
double idleShare(int seconds) {
    const double c0 = rusageCpuSeconds(), w0 = bench::monotonicSeconds();
    runFor(seconds * 1000);
    return 100.0 * (rusageCpuSeconds() - c0) / (bench::monotonicSeconds() - w0);
}

// Processor time of `step` on this thread, median of `rounds` runs, in microseconds.
double stepMicros(int rounds, const std::function<void()> &step) {
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        const double c0 = bench::threadCpuSeconds();
        step();
        samples.push_back(bench::threadCpuSeconds() - c0);
    }
    return bench::quantile(samples, 0.5) * 1e6;
}

// Where the GUI thread's time for a card goes: the steps of the display slot done
// one by one on the window's own widgets, and a repaint of the whole window.
std::string displayBreakdown(IDReaderN &window) {
    auto label = [&](const char *name) {
        return window.findChild<QLabel *>(QString::fromLatin1(name));
    };
    QLabel *prompt = label("label_12");
    QLabel *photo = label("PIC_label");
    QLabel *name = label("name_label");
    if (prompt == nullptr || photo == nullptr || name == nullptr)
        return "labels not found";
    const double style =
        stepMicros(50, [&] { prompt->setStyleSheet(QStringLiteral("color:red;")); });
    const QList<QLabel *> labels = window.findChildren<QLabel *>();
    const double texts = stepMicros(50, [&] {
        name->clear();
        name->setText(QStringLiteral("张三丰"));
    });
    const double picture = stepMicros(50, [&] {
        const QImage image(QStringLiteral("zp.bmp"));
        photo->setPixmap(QPixmap::fromImage(image).scaled(
            photo->width(), photo->height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    });
    const double repaint = stepMicros(50, [&] { window.repaint(); });
    return bench::format("style sheet of label_12 %.0f us", style) +
           bench::format(", one label cleared and set %.0f us", texts) +
           bench::format(", photo loaded, scaled, set %.0f us", picture) +
           bench::format(", whole window repainted %.0f us", repaint) + " (" +
           std::to_string(labels.size()) + " labels in the window)";
}

} // namespace

int main(int argc, char **argv) {
    int cards = 200, idleSeconds = 20, cycles = 25, soakCards = 10000;
    bool overheadOnly = false;
    // With records on, only the mixed turn is measured (the row beside the one with them off).
    std::string recordsMode = "off";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cards") == 0 && i + 1 < argc)
            cards = std::max(10, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc)
            idleSeconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc)
            cycles = std::max(5, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--soak-cards") == 0 && i + 1 < argc)
            soakCards = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--overhead-only") == 0)
            overheadOnly = true;
        else if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc)
            recordsMode = argv[++i];
        else
            fail("usage: readerdesk-bench-station [--cards N] [--idle-seconds S] [--cycles C] "
                 "[--soak-cards M] [--overhead-only] [--records off|results|full]");
    }
    constexpr int kMemoryFrom = 100; // the card the soak's growth is measured from
    soakCards = std::max({soakCards, cards, kMemoryFrom});
    bench::WorkDir workDir;
    const std::vector<bench::BenchCard> deck = bench::makeBenchCards(true);
    const std::vector<bench::BenchCard> plain = bench::makeBenchCards(false);
    // The round of cards: resident+fp, permit, foreigner, resident, permit+fp.
    const std::vector<const bench::BenchCard *> round = {&deck[0], &plain[1], &deck[2], &plain[0],
                                                         &deck[1]};
    vreader_stamp_processor_clock(1); // the polling thread's clock at each read's return
    valgo_script_match_score(bench::kFirstFingerCode, 0.92f);
    valgo_script_match_score(bench::kSecondFingerCode, 0.41f);

    // As main() does.
    BenchApplication app(argc, argv);
    qInstallMessageHandler(LogMessageHandler);
    IDReaderN window(nullptr);
    app.window = &window;
    QStringList recordProblems;
    const readerdesk::RecordSettings recordSettings = readerdesk::RecordSettings::parse(
        QString::fromStdString(recordsMode), QString(), &recordProblems);
    if (!recordProblems.isEmpty())
        fail("--records takes off, results or full");
    const bool recordsOn = recordSettings.enabled();
    // As main() makes it: the print copy's card always, the writer's thread with records on.
    const auto records = readerdesk::RecordsHost::start(
        window, recordSettings,
        QDir::current().absoluteFilePath(readerdesk::RecordStore::fileName()));
    if (!bench::showStationWindow(window))
        fail("the window was not shown");
    const bench::Memory memStart = bench::memory();
    // The page captions: the card pages' labels that have their text before any card.
    QList<QLabel *> captions;
    if (auto *pages = window.findChild<QWidget *>(QStringLiteral("m_stackedWidget"))) {
        for (QLabel *label : pages->findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                captions.append(label);
        }
    }
    if (captions.isEmpty())
        fail("the card pages have no captions");

    CShowInformation &reader = WindowProbe::reader(window);
    FP &fp = WindowProbe::fp(window);
    auto *readButton = window.findChild<QPushButton *>(QStringLiteral("pushButton"));
    auto *stopButton = window.findChild<QPushButton *>(QStringLiteral("pushButton_3"));
    if (readButton == nullptr || stopButton == nullptr)
        fail("the window has no Read or Stop button");

    // The polling thread's clocks when it reports a card (a direct call on that thread,
    // before the report is queued for the window), and the display slot clocked: the
    // window's own connection is replaced by one queued call that runs the slot and then
    // marks the card, so that nothing can come between the two.
    std::mutex emitLock;
    CardInFlight emitted;
    QObject::disconnect(&reader, &CShowInformation::ReadSignal, &window, &IDReaderN::mReadSignal);
    QObject::connect(
        &reader, &CShowInformation::ReadSignal, &reader,
        [&](int status) {
            if (status < 0 || status > 2)
                return;
            long long wallNs = 0, cpuNs = 0;
            vreader_last_read_return(&wallNs, &cpuNs);
            std::lock_guard<std::mutex> lock(emitLock);
            emitted.readWall = double(wallNs) / 1e9;
            emitted.readCpu = double(cpuNs) / 1e9;
            emitted.emitCpu = bench::threadCpuSeconds();
            // Decoded on this thread after the read returned, before this report.
            emitted.decodeCpu = double(vphoto_last_unpack_processor_ns()) / 1e9;
        },
        Qt::DirectConnection);
    QObject::connect(&reader, &CShowInformation::ReadSignal, &window, [&](int status) {
        const double c0 = bench::threadCpuSeconds();
        window.mReadSignal(status);
        if (status < 0 || status > 2)
            return;
        CardInFlight card;
        {
            std::lock_guard<std::mutex> lock(emitLock);
            card = emitted;
        }
        card.slotCpu = bench::threadCpuSeconds() - c0;
        app.cardShown(card);
    });

    // 3. Idle: polling with no card, then held after a foreigner's card.
    readButton->click();
    runFor(1000);
    const double idlePolling = idleShare(idleSeconds);

    CardSample ignored;
    auto showCard = [&](const bench::BenchCard &card, CardSample &sample) {
        return runUntil(
            [&](std::function<void()> done) {
                app.onCardPainted = [&sample, done](const CardSample &s) {
                    sample = s;
                    done();
                };
                if (!bench::placeCard(card))
                    fail("the reader refuses a card");
            },
            10000);
    };
    if (!showCard(deck[2], ignored))
        fail("the foreigner's card was not shown");
    runFor(1000);
    const double idlePaused = idleShare(idleSeconds);
    stopButton->click();
    readButton->click();

    // 6. A pass whose finger stays on: the GUI thread's time per capture cycle.
    std::vector<int> stay(1, 60);
    stay.resize(size_t(cycles) + 100, 40);
    valgo_script_qualities(stay.data(), int(stay.size()));
    std::atomic<int> captures{0};
    QObject::connect(
        &fp, &FP::ShowSignal, &fp, [&] { ++captures; }, Qt::DirectConnection);
    if (!showCard(deck[0], ignored))
        fail("the resident card was not shown");
    runFor(1000);
    const int c0 = captures;
    const double gui0 = bench::threadCpuSeconds();
    if (!runUntil(
            [&](std::function<void()> done) {
                auto *poll = new QTimer(&window);
                QObject::connect(poll, &QTimer::timeout, [&, poll, done] {
                    if (captures - c0 >= cycles) {
                        poll->deleteLater();
                        done();
                    }
                });
                poll->start(50);
            },
            cycles * 1000))
        fail("the fingerprint pass stopped capturing");
    const double guiPerCycle = (bench::threadCpuSeconds() - gui0) / double(captures - c0);
    const int lift[] = {10};
    valgo_script_qualities(lift, 1);
    runFor(1500); // the comparison, the score, polling resumed

    // 2 and 5. Cards through the whole flow: the timed ones, then the soak. Everything the
    // benchmark keeps is allocated before the first memory figure is taken.
    std::vector<int> passes;
    for (int i = 0; i < soakCards; ++i) {
        passes.push_back(60);
        passes.push_back(10);
    }
    valgo_script_qualities(passes.data(), int(passes.size()));
    std::vector<CardSample> samples;
    samples.reserve(size_t(cards));
    bench::Memory mem100, memPeak;
    std::vector<double> series; // anonymous MiB after card 100 and every 500 cards
    series.reserve(size_t(soakCards / 500 + 2));
    // Card 100, each quarter of the soak and its last card: anonymous memory and heap in use.
    struct Checkpoint {
        int card;
        double anonymous;
        double heap;
    };
    std::vector<Checkpoint> checkpoints;
    checkpoints.reserve(5);
    auto isCheckpoint = [&](int card) {
        return card == kMemoryFrom || (card > kMemoryFrom && soakCards >= 4 * kMemoryFrom &&
                                       card % (soakCards / 4) == 0 && card / (soakCards / 4) <= 4);
    };
    double flowSeconds = 0.0, soakStart = 0.0;
    const double flowStart = bench::monotonicSeconds();
    for (int i = 0; i < soakCards; ++i) {
        if (i == cards) {
            flowSeconds = bench::monotonicSeconds() - flowStart;
            soakStart = bench::monotonicSeconds();
            g_sleepDivisor = 100;
        }
        const bench::BenchCard &card = *round[size_t(i) % round.size()];
        CardSample s;
        if (!showCard(card, s)) {
            auto text = [&](const char *name) {
                const QLabel *l = window.findChild<QLabel *>(QString::fromLatin1(name));
                return l != nullptr ? l->text().toStdString() : std::string("?");
            };
            fail("card " + std::to_string(i + 1) + " (type " + std::to_string(card.type) +
                 ") was not shown; status line \"" + text("label_14") + "\", prompt \"" +
                 text("label_12") + "\", reads " +
                 std::to_string(vreader_call_count("SDT_ReadBaseFPMsg")));
        }
        if (i < cards)
            samples.push_back(s);
        if (card.type == 2) {
            stopButton->click();
            readButton->click();
        }
        if (i + 1 == kMemoryFrom) {
            mem100 = bench::memory();
            series.push_back(mem100.anonymous);
        }
        if (i + 1 >= kMemoryFrom && (i + 1) % 500 == 0) {
            const bench::Memory m = bench::memory();
            memPeak.anonymous = std::max(memPeak.anonymous, m.anonymous);
            series.push_back(m.anonymous);
        }
        if (isCheckpoint(i + 1) ||
            (i + 1 == soakCards && !checkpoints.empty() && checkpoints.back().card != soakCards))
            checkpoints.push_back({i + 1, bench::memory().anonymous, heapInUseMiB()});
    }
    double soakSeconds = 0.0;
    if (soakStart == 0.0) // no soak beyond the timed cards
        flowSeconds = bench::monotonicSeconds() - flowStart;
    else
        soakSeconds = bench::monotonicSeconds() - soakStart;
    runFor(1500); // the last pass ends
    g_sleepDivisor = 1;
    const bench::Memory memEnd = bench::memory();
    memPeak.anonymous = std::max({memPeak.anonymous, mem100.anonymous, memEnd.anonymous});

    const qreal scale = window.devicePixelRatioF();
    const std::string atScale = scale == 1.0 ? "" : bench::format(", window at scale %.3f", scale);
    const auto printOverhead = [&] {
        const CardClocks mix(samples);
        const double median = bench::quantile(mix.wall, 0.5);
        const std::string machine = bench::format("load average %.1f", bench::loadAverage());
        bench::printRow(
            "2 Overhead per card: read returned to page painted" + atScale +
                (recordsOn ? ", records " + recordsMode : std::string()),
            bench::format("%.2f ms median", median * 1e3) +
                bench::format(", p99 %.2f ms", CardClocks::ms(mix.wall, 0.99)) +
                bench::format(" (processor: polling thread %.2f ms",
                              CardClocks::ms(mix.pollingCpu)) +
                bench::format(", of which photo decoder %.2f ms", CardClocks::ms(mix.decodeCpu)) +
                bench::format("; GUI thread %.2f ms", CardClocks::ms(mix.guiCpu)) +
                bench::format(" of which repaint %.2f ms, medians)", CardClocks::ms(mix.paintCpu)) +
                bench::format("; %.1f %% of the card's", 100.0 * median / kCardOnTheLineSeconds) +
                bench::format(" %.0f ms on the line", kCardOnTheLineSeconds * 1e3),
            bench::format("<= %.0f ms median", kMixGoalSeconds * 1e3) +
                bench::format(" (2 %% of a card's %.0f ms on a 115200 baud line)",
                              kCardOnTheLineSeconds * 1e3),
            bench::met(median <= kMixGoalSeconds),
            std::to_string(cards) +
                " cards in turn (types 0+fp, 1, 2, 0, 1+fp), photo decoded each time; from "
                "SDT_ReadBaseFPMsg returning to the end of the window's first repaint after "
                "mReadSignal; polling thread: photo and text decoding, files, log line, getters "
                "(photo decoder: the processor time of the decoding library's unpack, here the "
                "virtual decoder's OpenJPEG decode and zp.bmp, as that library reports it); "
                "GUI thread: mReadSignal (and the pass start it makes), the events it left "
                "before the repaint (layout requests) and the repaint; "
                "offscreen platform; " +
                machine + bench::format("; %.0f s for all cards", flowSeconds) +
                (recordsOn ? "; each card written to records.db in " + recordsMode +
                                 " mode by the writer's thread (WAL, synchronous FULL) and "
                                 "completed at its check"
                           : std::string()));
    };
    if (overheadOnly) {
        printOverhead();
        return 0;
    }

    // Resident cards in a row (no fingerprints, so polling goes on at once): the page stays,
    // and the name, the number and the photo change from card to card. Information only.
    std::vector<CardSample> sameType;
    {
        const int count = std::max(10, cards / 5);
        sameType.reserve(size_t(count));
        bench::BenchCard card = plain[0];
        const char16_t surnames[] = {u'张', u'王', u'李', u'赵', u'陈'};
        constexpr size_t kNameAt = 0, kIdLastDigitAt = 122 + 34; // UCS-2 LE offsets
        for (int i = 0; i < count; ++i) {
            const char16_t surname = surnames[size_t(i) % 5];
            card.text[kNameAt] = static_cast<unsigned char>(surname & 0xff);
            card.text[kNameAt + 1] = static_cast<unsigned char>(surname >> 8);
            card.text[kIdLastDigitAt] = static_cast<unsigned char>('0' + i % 10);
            card.photo = round[size_t(i) % 3]->photo; // three portraits in turn
            CardSample s;
            if (!showCard(card, s))
                fail("resident card " + std::to_string(i + 1) + " in a row was not shown");
            sameType.push_back(s);
        }
    }
    // The bounds: the round again, as shipped, with the captions unpainted and with no
    // label painted, one round of each in turn.
    enum Kind { kShipped, kCaptionsUnpainted, kNothingPainted, kKinds };
    std::vector<CardSample> bounds[kKinds];
    {
        const int roundsEach = std::max(3, cards / 20);
        const QList<QLabel *> allLabels = window.findChildren<QLabel *>();
        UnpaintedLabels unpainted;
        for (int r = 0; r < roundsEach * kKinds; ++r) {
            const Kind kind = static_cast<Kind>(r % kKinds);
            unpainted.uncover();
            if (kind == kCaptionsUnpainted)
                unpainted.cover(captions);
            else if (kind == kNothingPainted)
                unpainted.cover(allLabels);
            for (const bench::BenchCard *card : round) {
                CardSample s;
                if (!showCard(*card, s))
                    fail("a card of the bounds' rounds was not shown");
                bounds[kind].push_back(s);
                if (card->type == 2) {
                    stopButton->click();
                    readButton->click();
                }
            }
        }
        unpainted.uncover();
        runFor(1500); // the last pass ends
    }
    const std::string breakdown = displayBreakdown(window);

    const double load = bench::loadAverage();
    const std::string machine = bench::format("load average %.1f", load);
    printOverhead();
    if (recordsOn)
        return 0;
    {
        const CardClocks same(sameType);
        const double sameMedian = bench::quantile(same.wall, 0.5);
        bench::printRow("2 Overhead per card, same type in a row",
                        bench::format("%.2f ms median", sameMedian * 1e3) +
                            bench::format(", p99 %.2f ms", CardClocks::ms(same.wall, 0.99)) +
                            bench::format(" (GUI thread %.2f ms", CardClocks::ms(same.guiCpu)) +
                            bench::format(" of which repaint %.2f ms, medians)",
                                          CardClocks::ms(same.paintCpu)) +
                            bench::format("; %.1f %% of the card's",
                                          100.0 * sameMedian / kCardOnTheLineSeconds) +
                            bench::format(" %.0f ms on the line", kCardOnTheLineSeconds * 1e3),
                        bench::format("<= %.0f ms median", kSameTypeGoalSeconds * 1e3),
                        bench::met(sameMedian <= kSameTypeGoalSeconds),
                        std::to_string(sameType.size()) +
                            " resident cards without fingerprints in a row, name, number and photo "
                            "differing from card to card: the page stays; clocks as above");
    }
    {
        auto summary = [](const std::vector<CardSample> &samples) {
            const CardClocks clocks(samples);
            return bench::format("%.2f ms median", CardClocks::ms(clocks.wall)) +
                   bench::format(" (GUI thread %.2f ms", CardClocks::ms(clocks.guiCpu)) +
                   bench::format(" of which repaint %.2f ms)", CardClocks::ms(clocks.paintCpu));
        };
        bench::printRow(
            "2 Overhead per card, bounds: labels left unpainted",
            "as shipped " + summary(bounds[kShipped]) + "; captions unpainted " +
                summary(bounds[kCaptionsUnpainted]) + "; no label painted " +
                summary(bounds[kNothingPainted]),
            "-", "-",
            std::to_string(bounds[kShipped].size()) +
                " cards of each, the round above, one round of each in turn; clocks as above. "
                "An event filter swallows the paint events of the labels, which then draw "
                "nothing, not even what lies beneath them (the window is wrong: a bound, not "
                "a way). Captions: the " +
                std::to_string(captions.size()) +
                " page labels with text before the first card. With no label painted, what "
                "is left is the polling thread, the display slot with the page switch, the "
                "layout pass and the hand-over between the threads");
    }
    bench::printRow("2 Overhead per card: GUI thread steps", breakdown, "-", "-",
                    "processor time, median of 50, each step alone on the window after the "
                    "last card");
    bench::printRow("3 Idle: polling with no card",
                    bench::format("%.3f %% of one core", idlePolling) +
                        bench::format(" (%.0f ms processor per minute)", idlePolling * 600.0),
                    "<= 0.3 %", bench::met(idlePolling <= 0.3),
                    "whole process, getrusage over " + std::to_string(idleSeconds) +
                        " s after Read with an empty reader: a pass every 500 ms, each a "
                        "read, a log line and a status update; " +
                        machine);
    bench::printRow("3 Idle: polling held",
                    bench::format("%.3f %% of one core", idlePaused) +
                        bench::format(" (%.0f ms processor per minute)", idlePaused * 600.0),
                    "-", "-",
                    "whole process, getrusage over " + std::to_string(idleSeconds) +
                        " s with a foreigner's card on screen (the loop looks every 200 ms)");
    // Flat: at most 256 KiB more from card 100 to the last card, where caches and the
    // allocator's arenas settle, and less than 64 KiB more in the second half, 13 bytes a
    // card: the allocator's smallest chunk is 32 bytes, so one left behind on even every
    // second card fails it however early the settling hides it.
    const bool judged = soakCards >= 10000;
    const Checkpoint &first = checkpoints.front();
    const Checkpoint &lastPoint = checkpoints.back();
    auto at = [&](int card) {
        for (const Checkpoint &c : checkpoints)
            if (c.card >= card)
                return c;
        return lastPoint;
    };
    const Checkpoint half = at(soakCards / 2);
    const double halfGrowthKiB = (lastPoint.anonymous - half.anonymous) * 1024.0;
    const double halfCards = double(std::max(1, lastPoint.card - half.card));
    const double growthKiB = (lastPoint.anonymous - first.anonymous) * 1024.0;
    const std::string last = std::to_string(soakCards);
    std::string curve, cards100, anonymous, heap;
    for (double mib : series)
        curve += bench::format(curve.empty() ? "%.2f" : " %.2f", mib);
    for (const Checkpoint &c : checkpoints) {
        const char *sep = cards100.empty() ? "" : " / ";
        cards100 += sep + std::to_string(c.card);
        anonymous += sep + bench::format("%.2f", c.anonymous);
        heap += sep + bench::format("%.2f", c.heap);
    }
    bench::printRow(
        "5 Memory: private (anonymous), station in one process",
        bench::format("%.1f MiB after card ", lastPoint.anonymous) + last +
            bench::format(" (%.1f MiB after start-up", memStart.anonymous) +
            bench::format(", at most %.1f MiB from card 100 on", memPeak.anonymous) +
            bench::format(", %.1f MiB once the last pass ended)", memEnd.anonymous) +
            "; after card " + cards100 + ": " + anonymous + " MiB (heap in use " + heap + " MiB)" +
            bench::format("; growth %+.0f KiB in the second half", halfGrowthKiB) +
            bench::format(" (%+.1f KiB per 1,000 cards)", halfGrowthKiB * 1000.0 / halfCards) +
            bench::format(", %+.0f KiB from card 100", growthKiB),
        "<= 12 MiB; flat: growth <= 256 KiB from card 100 to card 10,000 and < 64 KiB (13 "
        "bytes a card) in its second half; judged on a soak of 10,000 cards or more",
        judged ? bench::met(memPeak.anonymous <= 12.0 && growthKiB <= 256.0 && halfGrowthKiB < 64.0)
               : "not judged (short run)",
        "Anonymous of smaps_rollup, sampled right after a card was shown: heap, stacks and "
        "other memory of the process's own (the benchmark's share is small: its cards and "
        "clocks, all allocated before card 100); heap in use: what the allocator handed out "
        "and did not get back (mallinfo2; it includes the images of the card and the "
        "fingerprint pass alive at that moment), the rest is memory the allocator keeps "
        "after frees; " +
            std::to_string(cards) + " timed cards, then the soak to card " + last +
            " with every sleep of the process shortened 100-fold" +
            bench::format(" (%.0f s)", soakSeconds) +
            "; MiB after card 100 and every 500: " + curve);
    bench::printRow(
        "5 Memory: PSS and RSS, station in one process",
        bench::format("PSS %.1f", memStart.pss) + bench::format(" / %.1f", mem100.pss) +
            bench::format(" / %.1f MiB", memEnd.pss) + bench::format("; RSS %.1f", memStart.rss) +
            bench::format(" / %.1f", mem100.rss) + bench::format(" / %.1f MiB", memEnd.rss) +
            " after start-up / card 100 / card " + last,
        "-", "-",
        "smaps_rollup; RSS counts in full the pages shared with other processes (the CJK "
        "fonts, Qt), PSS divides them among the processes mapping them: figures only");
    bench::printRow("6 Fingerprint pass, GUI side with the window's slots",
                    bench::format("%.0f us processor per capture cycle", guiPerCycle * 1e6), "-",
                    "-",
                    std::to_string(cycles) +
                        " cycles of a pass whose finger stays on: mShowFP (copy, scale, "
                        "picture) and mPictureQualitySignal, and the repaints, GUI thread");
    return 0;
}
