// What our module driver costs, as Markdown table rows (the format of scripts/bench):
// processor time per full card read beyond the bytes' time on the line, idle polling of an
// empty reader every 500 ms, and the station's start-up scan of 16 ports with nothing
// attached or with silent serial lines. Figures only: nothing here fails on a time.
//   readerdesk-bench-module [--cards N] [--idle-seconds S]
#include "SdtModuleDriver.h"
#include "SimModule.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using moduledriver::sim::Fault;
using moduledriver::sim::SimModule;

namespace {

// Only the difference between two readings of the same clock is used. CLOCK_THREAD_CPUTIME_ID
// counts the calling thread alone, so time it spends asleep or waiting for the simulated module
// adds nothing.
double clockSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Callers fold correctness into `met` as well as the time: a run that lost a card prints "no"
// however fast it was.
void row(const std::string &figure, const std::string &value, const std::string &goal, bool met,
         const std::string &conditions) {
    std::printf("| %s | %s | %s | %s | %s |\n", figure.c_str(), value.c_str(), goal.c_str(),
                met ? "yes" : "no", conditions.c_str());
    std::fflush(stdout);
}

// `format` must hold exactly one conversion, for a double; a literal percent sign is written %%.
// Text beyond 127 characters is cut.
std::string fmt(const char *format, double value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A directory of our own for the ptys' links and the ports file.
std::string workDir() {
    // mkdtemp overwrites the six X in place, so this has to be a writable array; the return copies
    // it into a string before the array goes.
    char pattern[] = "/tmp/readerdesk-bench-module-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return dir;
}

// Must run before the process's first SDT_OpenPort: the driver loads its table once, and a later
// change of the file or the variable goes unseen. The temporary stream closes at the end of its
// statement, so the file is complete before the path is published.
void usePorts(const std::string &path, const std::string &lines) {
    std::ofstream(path) << lines;
    setenv("READERDESK_PORTS_FILE", path.c_str(), 1);
}

// Each scenario in a child process: the driver reads its ports file once per process.
template <typename Scenario>
void inChild(Scenario scenario) {
    // Without this flush the child would inherit any buffered output and print it a second time.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        scenario();
        // _exit does not flush stdio, hence this call. The scenario's locals, its SimModule among
        // them, are already destroyed when it returns.
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

void fullReads(const std::string &dir, int cards, bool paced) {
    SimModule module(dir + "/module");
    std::string error;
    if (!module.start(error)) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        return;
    }
    usePorts(dir + "/ports", "1001 " + module.linkPath() + "\n");
    if (SDT_OpenPort(1001) != SDTM_OK) {
        std::fprintf(stderr, "bench: the simulated module does not answer\n");
        return;
    }
    // Paced: the answer comes in 64-byte pieces a few milliseconds apart, as from a USB
    // serial adapter at 115200 baud; otherwise all at once.
    if (paced)
        module.addFault(Fault::SlowBytes, 0x30, 0x10);
    std::vector<unsigned char> card(256 + 1024 + 1024);
    for (std::size_t i = 0; i < card.size(); ++i)
        card[i] = static_cast<unsigned char>(i * 7);
    double cpu = 0;
    int read = 0;
    long waits = 0;
    // Taken after the port is open, so what the module sent while opening is not charged to the
    // cards.
    const long long bytesBefore = module.bytesSent();
    for (int i = 0; i < cards; ++i) {
        module.placeCard(card);
        unsigned char manage[8], text[256], photo[1024], fp[1024];
        int tl = 0, pl = 0, fl = 0;
        rusage u0{}, u1{};
        // Read outside the two clock readings, so that the cost of getrusage itself stays out of
        // `cpu`.
        getrusage(RUSAGE_THREAD, &u0);
        const double t0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
        // The chain stops at the first step that fails. Such a card still adds its processor time
        // to `cpu` but not to `read`.
        const bool ok = SDT_StartFindIDCard(1001, manage, 1) == SDTM_FOUND &&
                        SDT_SelectIDCard(1001, manage, 1) == SDTM_OK &&
                        SDT_ReadBaseFPMsg(1001, text, &tl, photo, &pl, fp, &fl, 1) == SDTM_OK;
        cpu += clockSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
        getrusage(RUSAGE_THREAD, &u1);
        waits += u1.ru_nvcsw - u0.ru_nvcsw;
        read += ok;
    }
    // The line time in the row takes ten bits a byte (start, eight data, stop): 2400 bytes would
    // be 24000 / 115200 s, printed as 208 ms.
    const double bytes = double(module.bytesSent() - bytesBefore) / cards + 3 * 10;
    // With no card read this is 0, which alone would pass the goal; the row therefore also asks
    // for read == cards, and main keeps cards at 1 or more.
    const double perCard = read ? cpu / read : 0;
    row(std::string("module driver: processor time per full read") +
            (paced ? " (answer paced)" : " (answer at once)"),
        fmt("%.3f ms", perCard * 1e3), "<= 1 ms", read == cards && perCard <= 1e-3,
        std::to_string(read) + "/" + std::to_string(cards) +
            " cards read (find, select, read with 1024 bytes of fingerprints) over a pty from "
            "the simulated module; the calling thread's processor time, system calls "
            "included; " +
            fmt("%.1f", double(waits) / cards) +
            " waits a card (voluntary context switches); the bytes' own time on a 115200 "
            "baud line would be " +
            fmt("%.0f ms", bytes * 10 / 115200 * 1e3) + " a card");
}

// No card is placed here. If the module does not start or its port does not open, the row is
// simply left out.
void idlePolling(const std::string &dir, double seconds) {
    SimModule module(dir + "/module");
    std::string error;
    if (!module.start(error))
        return;
    usePorts(dir + "/ports", "1001 " + module.linkPath() + "\n");
    if (SDT_OpenPort(1001) != SDTM_OK)
        return;
    const double wall0 = clockSeconds(CLOCK_MONOTONIC);
    const double cpu0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
    int polls = 0;
    // Tested before each poll, so the last sleep may run past `seconds`; the share divides by the
    // wall time that really passed. For example, 20 ms of processor time over 20 s is 0.001,
    // printed as 0.1000 %.
    while (clockSeconds(CLOCK_MONOTONIC) - wall0 < seconds) {
        unsigned char manage[4];
        SDT_StartFindIDCard(1001, manage, 1);
        ++polls;
        usleep(500 * 1000);
    }
    const double share =
        (clockSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0) / (clockSeconds(CLOCK_MONOTONIC) - wall0);
    row("module driver: idle polling of an empty reader", fmt("%.4f %% of a core", share * 100),
        "<= 0.1 %", share <= 0.001,
        std::to_string(polls) + " finds, one every 500 ms, " + fmt("%.0f s", seconds) +
            "; the polling thread's processor time over wall time");
}

void scan(const std::string &dir, const char *what, int silentLines) {
    std::vector<std::unique_ptr<SimModule>> lines;
    std::string ports;
    if (silentLines == 0) {
        // No file has this name, so loadPorts falls back to defaultPorts, in which 1001..1016 are
        // the USB modules with ordinals 0 to 15.
        setenv("READERDESK_PORTS_FILE", (dir + "/no-ports-file").c_str(), 1);
    } else {
        // The simulators stay in `lines` until the function returns, so they outlast the scan
        // below.
        for (int i = 0; i < silentLines; ++i) {
            lines.push_back(std::make_unique<SimModule>(dir + "/silent" + std::to_string(i)));
            std::string error;
            if (!lines.back()->start(error))
                return;
            lines.back()->addFault(Fault::Silence);
            ports += std::to_string(1001 + i) + " " + lines.back()->linkPath() + "\n";
        }
        usePorts(dir + "/ports", ports);
    }
    // Wall time, because the cost of a silent line is waiting: 16 lines at kOpenDeadline (40 ms)
    // come to 640 ms, within the goal of 1000. A port that opens turns the row to "no", since the
    // scan is meant to meet no module.
    const double t0 = clockSeconds(CLOCK_MONOTONIC);
    int opened = 0;
    for (int port = 1001; port <= 1016; ++port)
        opened += SDT_OpenPort(port) == SDTM_OK;
    const double took = clockSeconds(CLOCK_MONOTONIC) - t0;
    row(std::string("module driver: start-up scan of 16 ports, ") + what,
        fmt("%.0f ms", took * 1e3), "<= 1000 ms", took <= 1.0 && opened == 0,
        "SDT_OpenPort(1001..1016) as the station's start-up makes them; " + std::to_string(opened) +
            " opened");
}

} // namespace

int main(int argc, char **argv) {
    int cards = 200;
    double idle = 20;
    for (int i = 1; i < argc; ++i) {
        // An option given last, without its value, fails the i + 1 test and ends in the usage
        // message. atoi yields 0 for text that is no number, which is raised to 1.
        if (std::strcmp(argv[i], "--cards") == 0 && i + 1 < argc)
            cards = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc)
            idle = std::max(1.0, std::atof(argv[++i]));
        else {
            std::fprintf(stderr, "usage: readerdesk-bench-module [--cards N] [--idle-seconds S]\n");
            return 2;
        }
    }
    const std::string dir = workDir();
    // inChild waits for its child, so the scenarios run one after another and can reuse the same
    // names in `dir`. The paced run takes a quarter of the cards: 50 of the default 200.
    inChild([&] { fullReads(dir, cards, false); });
    inChild([&] { fullReads(dir, std::max(1, cards / 4), true); });
    inChild([&] { idlePolling(dir, idle); });
    inChild([&] { scan(dir, "nothing attached (no ports file, no USB module)", 0); });
    inChild([&] { scan(dir, "16 configured serial lines that stay silent", 16); });
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
