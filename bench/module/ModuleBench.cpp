// What our module driver costs, as Markdown table rows (the format of scripts/bench):
// processor time per full card read beyond the bytes' time on the line, idle polling of an
// empty reader every 500 ms, an open whose status answer comes late and in pieces, and the
// station's start-up scan of 16 ports with nothing attached or with silent serial lines.
// Figures only: nothing here fails on a time. A scenario that cannot run prints its row
// with "no" and the reason.
//   readerdesk-bench-module [--cards N] [--idle-seconds S]
#include "SdtModuleDriver.h"
#include "SimModule.h"
#include "UsbTransport.h"

#include <sdtapi.h>

#include <sys/resource.h>
#include <sys/stat.h>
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

double clockSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void row(const std::string &figure, const std::string &value, const std::string &goal, bool met,
         const std::string &conditions) {
    std::printf("| %s | %s | %s | %s | %s |\n", figure.c_str(), value.c_str(), goal.c_str(),
                met ? "yes" : "no", conditions.c_str());
    std::fflush(stdout);
}

// The row of a scenario that did not get to its figure.
void failed(const std::string &figure, const std::string &goal, const std::string &why) {
    row(figure, "failed", goal, false, why);
}

std::string fmt(const char *format, double value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A directory of our own for the ptys' links and the ports file.
std::string workDir() {
    char pattern[] = "/tmp/readerdesk-bench-module-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return dir;
}

void usePorts(const std::string &path, const std::string &lines) {
    std::ofstream(path) << lines;
    setenv("READERDESK_PORTS_FILE", path.c_str(), 1);
}

// Each scenario in a child process (the driver reads its ports file once per process). A
// scenario prints its row, also when it fails; a child that ends without one (a crash) gets
// a row with "no" here.
template <typename Scenario>
void inChild(const std::string &figure, const std::string &goal, Scenario scenario) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        scenario(figure, goal);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failed(figure, goal,
               WIFSIGNALED(status)
                   ? "the scenario ended on signal " + std::to_string(WTERMSIG(status))
                   : std::string("the scenario did not end normally"));
}

// A simulated module behind `dir`/module as port 1001, opened; null with the failed row.
std::unique_ptr<SimModule> openModule(const std::string &dir, const std::string &figure,
                                      const std::string &goal) {
    auto module = std::make_unique<SimModule>(dir + "/module");
    std::string error;
    if (!module->start(error)) {
        failed(figure, goal, "no simulated module: " + error);
        return nullptr;
    }
    usePorts(dir + "/ports", "1001 " + module->linkPath() + "\n");
    const int opened = SDT_OpenPort(1001);
    if (opened != SDTM_OK) {
        failed(figure, goal, "the simulated module does not open (" + std::to_string(opened) + ")");
        return nullptr;
    }
    return module;
}

void fullReads(const std::string &dir, int cards, bool paced, const std::string &figure,
               const std::string &goal) {
    const std::unique_ptr<SimModule> opened = openModule(dir, figure, goal);
    if (!opened)
        return;
    SimModule &module = *opened;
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
    const long long bytesBefore = module.bytesSent();
    for (int i = 0; i < cards; ++i) {
        module.placeCard(card);
        unsigned char manage[8], text[256], photo[1024], fp[1024];
        int tl = 0, pl = 0, fl = 0;
        rusage u0{}, u1{};
        getrusage(RUSAGE_THREAD, &u0);
        const double t0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
        const bool ok = SDT_StartFindIDCard(1001, manage, 1) == SDTM_FOUND &&
                        SDT_SelectIDCard(1001, manage, 1) == SDTM_OK &&
                        SDT_ReadBaseFPMsg(1001, text, &tl, photo, &pl, fp, &fl, 1) == SDTM_OK;
        cpu += clockSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
        getrusage(RUSAGE_THREAD, &u1);
        waits += u1.ru_nvcsw - u0.ru_nvcsw;
        read += ok;
    }
    const double bytes = double(module.bytesSent() - bytesBefore) / cards + 3 * 10;
    const double perCard = read ? cpu / read : 0;
    row(figure, fmt("%.3f ms", perCard * 1e3), goal, read == cards && perCard <= 1e-3,
        std::to_string(read) + "/" + std::to_string(cards) +
            " cards read (find, select, read with 1024 bytes of fingerprints) over a pty from "
            "the simulated module; the calling thread's processor time, system calls "
            "included; " +
            fmt("%.1f", double(waits) / cards) +
            " waits a card (voluntary context switches); the bytes' own time on a 115200 "
            "baud line would be " +
            fmt("%.0f ms", bytes * 10 / 115200 * 1e3) + " a card");
}

void idlePolling(const std::string &dir, double seconds, const std::string &figure,
                 const std::string &goal) {
    const std::unique_ptr<SimModule> module = openModule(dir, figure, goal);
    if (!module)
        return;
    const double wall0 = clockSeconds(CLOCK_MONOTONIC);
    const double cpu0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
    int polls = 0;
    while (clockSeconds(CLOCK_MONOTONIC) - wall0 < seconds) {
        unsigned char manage[4];
        SDT_StartFindIDCard(1001, manage, 1);
        ++polls;
        usleep(500 * 1000);
    }
    const double share =
        (clockSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0) / (clockSeconds(CLOCK_MONOTONIC) - wall0);
    row(figure, fmt("%.4f %% of a core", share * 100), goal, share <= 0.001,
        std::to_string(polls) + " finds, one every 500 ms, " + fmt("%.0f s", seconds) +
            "; the polling thread's processor time over wall time");
}

// The first open of a module whose status answer starts 150 ms late and comes in two pieces
// 50 ms apart.
void lateOpen(const std::string &dir, const std::string &figure, const std::string &goal) {
    SimModule module(dir + "/module");
    std::string error;
    if (!module.start(error)) {
        failed(figure, goal, "no simulated module: " + error);
        return;
    }
    module.addFault(Fault::Late, 0x11, 0xFF, 1);
    usePorts(dir + "/ports", "1001 " + module.linkPath() + "\n");
    const double t0 = clockSeconds(CLOCK_MONOTONIC);
    const int opened = SDT_OpenPort(1001);
    const double took = clockSeconds(CLOCK_MONOTONIC) - t0;
    const std::string conditions =
        "SDT_OpenPort(1001) on the simulated module over a pty; its status answer starts 150 ms "
        "late and comes in two pieces 50 ms apart";
    if (opened != SDTM_OK)
        failed(figure, goal, conditions + "; the open gave " + std::to_string(opened));
    else
        row(figure, fmt("%.0f ms", took * 1e3), goal, true, conditions);
}

// Whether this machine has a USB subsystem at all (a container or a virtual machine may not).
bool haveUsb() {
    struct stat st {};
    return ::stat("/sys/bus/usb/devices", &st) == 0;
}

void scan(const std::string &dir, int silentLines, const std::string &figure,
          const std::string &goal) {
    std::vector<std::unique_ptr<SimModule>> lines;
    std::string ports;
    if (silentLines == 0) {
        unsetenv("READERDESK_PORTS_FILE"); // the default table, or this machine's own ports
    } else {
        for (int i = 0; i < silentLines; ++i) {
            lines.push_back(std::make_unique<SimModule>(dir + "/silent" + std::to_string(i)));
            std::string error;
            if (!lines.back()->start(error)) {
                failed(figure, goal, "no simulated module: " + error);
                return;
            }
            lines.back()->addFault(Fault::Silence);
            ports += std::to_string(1001 + i) + " " + lines.back()->linkPath() + "\n";
        }
        usePorts(dir + "/ports", ports);
    }
    const double t0 = clockSeconds(CLOCK_MONOTONIC);
    int opened = 0;
    for (int port = 1001; port <= 1016; ++port)
        opened += SDT_OpenPort(port) == SDTM_OK;
    const double took = clockSeconds(CLOCK_MONOTONIC) - t0;
    std::string conditions = "SDT_OpenPort(1001..1016) as the station's start-up makes them; " +
                             std::to_string(opened) + " opened";
    struct stat st {};
    if (silentLines == 0 && ::stat("/etc/readerdesk/ports", &st) == 0)
        conditions += "; this machine's /etc/readerdesk/ports names the ports";
    if (silentLines == 0)
        conditions += haveUsb() ? "; USB modules attached: " +
                                      std::to_string(moduledriver::listUsbModules().size())
                                : "; this machine has no USB subsystem (no /sys/bus/usb), so the "
                                  "USB ports are not looked for on a bus";
    row(figure, fmt("%.0f ms", took * 1e3), goal, took <= 1.0 && opened == 0, conditions);
}

} // namespace

int main(int argc, char **argv) {
    int cards = 200;
    double idle = 20;
    for (int i = 1; i < argc; ++i) {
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
    using S = const std::string &;
    inChild("module driver: processor time per full read (answer at once)", "<= 1 ms",
            [&](S figure, S goal) { fullReads(dir, cards, false, figure, goal); });
    inChild("module driver: processor time per full read (answer paced)", "<= 1 ms",
            [&](S figure, S goal) { fullReads(dir, std::max(1, cards / 4), true, figure, goal); });
    inChild("module driver: idle polling of an empty reader", "<= 0.1 %",
            [&](S figure, S goal) { idlePolling(dir, idle, figure, goal); });
    inChild("module driver: open of a module whose status answer is late and split",
            "opens (<= 300 ms allowed)", [&](S figure, S goal) { lateOpen(dir, figure, goal); });
    inChild("module driver: start-up scan of 16 ports, nothing attached (no ports file, no USB "
            "module)",
            "<= 1000 ms", [&](S figure, S goal) { scan(dir, 0, figure, goal); });
    inChild("module driver: start-up scan of 16 ports, 16 configured serial lines that stay silent",
            "<= 1000 ms", [&](S figure, S goal) { scan(dir, 16, figure, goal); });
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
