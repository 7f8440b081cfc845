// Start-up of the unchanged ReaderDesk program: from the moment it is spawned to the
// moment its window has handled its first expose (and so painted), with the virtual
// reader answering only on port 1016 (sixteen open attempts) and the virtual fingerprint
// device started. The preloaded start-up probe attaches the reader and reads the clock.
//
//   readerdesk-bench-startup <bin dir> <device dir> [--runs N]
//
// Runs the program 1 + N times (default N = 10) in a fresh working directory each time, on
// the platform the environment chooses (QT_QPA_PLATFORM, DISPLAY). The first run finds the
// program, its libraries and the fonts as the machine had them (cold-ish: the page cache
// is not flushed, which needs root and slows every other process); it is printed apart.
// The N warm runs after it give the median and the slowest run that the goal judges, and
// the memory at that moment.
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
    double pssMiB = 0.0;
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
    double t1 = 0.0, rssKiB = 0.0, cpu = 0.0, anonKiB = 0.0, pssKiB = 0.0;
    int openCalls = 0;
    if (!(in >> t1 >> rssKiB >> openCalls >> cpu >> anonKiB >> pssKiB))
        fail("the window was never shown (no probe output); exit status " + std::to_string(status));
    return Sample{t1 - t0, cpu, rssKiB / 1024.0, anonKiB / 1024.0, pssKiB / 1024.0, openCalls};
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

    const Sample first = runOnce(program, deviceDir, probe);
    std::vector<double> times, cpus, rss, anon, pss;
    int openCalls = 0;
    for (int i = 0; i < runs; ++i) {
        const Sample s = runOnce(program, deviceDir, probe);
        times.push_back(s.seconds);
        cpus.push_back(s.cpuSeconds);
        rss.push_back(s.rssMiB);
        anon.push_back(s.anonMiB);
        pss.push_back(s.pssMiB);
        openCalls = s.openCalls;
    }
    const double median = bench::quantile(times, 0.5);
    const double slowest = bench::quantile(times, 1.0);
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    const std::string where =
        platform != nullptr
            ? std::string("platform ") + platform
            : std::string("X display ") + (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "?");
    const std::string setting =
        "bin/ReaderDesk, unchanged; virtual reader answering only on 1016 (" +
        std::to_string(openCalls) + " SDT_OpenPort calls), fingerprint device started; " + where +
        "; clock stops after the window handled its first expose; " +
        bench::format("load average %.1f on ", bench::loadAverage()) +
        std::to_string(std::thread::hardware_concurrency()) + " cores";
    bench::printRow("4 Start-up: first run",
                    bench::format("%.0f ms", first.seconds * 1e3) +
                        bench::format(" (processor time %.0f ms)", first.cpuSeconds * 1e3),
                    "-", "-",
                    "the benchmark's first run: program, libraries and fonts as the machine "
                    "had them (page cache not flushed: cold only if nothing used them "
                    "before); " +
                        setting);
    bench::printRow(
        "4 Start-up: spawn to window first painted, warm (the goal's figure)",
        bench::format("%.0f ms median", median * 1e3) +
            bench::format(", slowest %.0f ms", slowest * 1e3) +
            bench::format(" (processor time %.0f ms)", bench::quantile(cpus, 0.5) * 1e3),
        "<= 300 ms warm median", bench::met(median <= 0.300),
        bench::format("%.0f runs after the first, program, libraries and fonts in the page "
                      "cache (as for a station started before that day); ",
                      double(runs)) +
            setting);
    bench::printRow("5 Memory: after start-up",
                    bench::format("anonymous %.1f MiB", bench::quantile(anon, 0.5)) +
                        bench::format(", PSS %.1f MiB", bench::quantile(pss, 0.5)) +
                        bench::format(", RSS %.1f MiB", bench::quantile(rss, 0.5)),
                    "-", "-",
                    "bin/ReaderDesk at its first expose, warm runs as above, medians "
                    "(smaps_rollup: anonymous is the process's own memory; PSS shares the "
                    "libraries and fonts among the processes mapping them; RSS counts them "
                    "in full)");
    return 0;
}
