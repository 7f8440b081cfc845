// Start-up of the unchanged ReaderDesk program: from the moment it is spawned to the
// moment its window has handled its first expose (and so painted), with the virtual
// reader answering only on port 1016 (sixteen open attempts) and the virtual fingerprint
// device started. The preloaded start-up probe attaches the reader and reads the clock.
//
//   readerdesk-bench-startup <bin dir> <device dir> [--runs N]
//
// Runs the program N times (default 10, after one unclocked run that warms the caches)
// in a fresh working directory each time, on the platform the environment chooses
// (QT_QPA_PLATFORM, DISPLAY), and prints the median and the slowest run, and the resident
// set size at that moment.
#include "BenchReport.h"
#include "BenchWorkDir.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

struct Sample {
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    double rssMiB = 0.0;
    double anonMiB = 0.0;
    double fileMiB = 0.0;
    int openCalls = 0;
};

void fail(const std::string &what) {
    std::fprintf(stderr, "readerdesk-bench-startup: %s\n", what.c_str());
    std::exit(1);
}

Sample runOnce(const std::string &program, const std::string &deviceDir, const std::string &probe) {
    bench::WorkDir workDir;
    const std::string out = workDir.path() + "/probe.txt";
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0 &&
            std::strncmp(*e, "LD_PRELOAD=", 11) != 0)
            env.emplace_back(*e);
    }
    env.push_back("LD_LIBRARY_PATH=" + deviceDir);
    env.push_back("LD_PRELOAD=" + probe);
    env.push_back("READERDESK_PROBE_PORT=1016");
    env.push_back("READERDESK_PROBE_OUT=" + out);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char *argv[] = {arg0.data(), nullptr};

    pid_t pid = 0;
    const double t0 = bench::monotonicSeconds();
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        fail("cannot start " + program);
    int status = 0;
    waitpid(pid, &status, 0);

    std::ifstream in(out);
    double t1 = 0.0, rssKiB = 0.0, cpu = 0.0, anonKiB = 0.0, fileKiB = 0.0;
    int openCalls = 0;
    if (!(in >> t1 >> rssKiB >> openCalls >> cpu >> anonKiB >> fileKiB))
        fail("the window was never shown (no probe output); exit status " + std::to_string(status));
    return Sample{t1 - t0, cpu, rssKiB / 1024.0, anonKiB / 1024.0, fileKiB / 1024.0, openCalls};
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        fail("usage: readerdesk-bench-startup <bin dir> <device dir> [--runs N]");
    const std::string binDir = argv[1];
    const std::string deviceDir = argv[2];
    int runs = 10;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    const std::string program = binDir + "/ReaderDesk";
    const std::string probe = binDir + "/libreaderdesk_bench_probe.so";

    runOnce(program, deviceDir, probe); // caches (fonts, libraries) warm
    std::vector<double> times, cpus, rss, anon, file;
    int openCalls = 0;
    for (int i = 0; i < runs; ++i) {
        const Sample s = runOnce(program, deviceDir, probe);
        times.push_back(s.seconds);
        cpus.push_back(s.cpuSeconds);
        rss.push_back(s.rssMiB);
        anon.push_back(s.anonMiB);
        file.push_back(s.fileMiB);
        openCalls = s.openCalls;
    }
    const double median = bench::quantile(times, 0.5);
    const double slowest = bench::quantile(times, 1.0);
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    const std::string where =
        platform != nullptr
            ? std::string("platform ") + platform
            : std::string("X display ") + (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "?");
    bench::printRow(
        "4 Start-up: spawn to window first painted",
        bench::format("%.0f ms median", median * 1e3) +
            bench::format(", slowest %.0f ms", slowest * 1e3) +
            bench::format(" (processor time %.0f ms)", bench::quantile(cpus, 0.5) * 1e3),
        "<= 300 ms", bench::met(median <= 0.300),
        bench::format("%.0f runs of bin/ReaderDesk, unchanged; ", double(runs)) +
            "virtual reader answering only on 1016 (" + std::to_string(openCalls) +
            " SDT_OpenPort calls), fingerprint device started; " + where +
            "; clock stops after the window handled its first expose; " +
            bench::format("load average %.1f on ", bench::loadAverage()) +
            std::to_string(std::thread::hardware_concurrency()) + " cores");
    bench::printRow("5 Memory: resident set after start-up",
                    bench::format("%.1f MiB", bench::quantile(rss, 0.5)) +
                        bench::format(" (anonymous %.1f MiB", bench::quantile(anon, 0.5)) +
                        bench::format(", file-backed %.1f MiB)", bench::quantile(file, 0.5)),
                    "-", "-",
                    "bin/ReaderDesk at its first expose, as above (VmRSS; file-backed: "
                    "libraries and fonts mapped from disk, shared with other processes)");
    return 0;
}
