// Start-up of the unchanged ReaderDesk program: from the moment it is spawned to the
// moment its window has handled its first expose (and so painted), with the virtual
// reader answering only on port 1016 (sixteen open attempts) and the virtual fingerprint
// device started. The preloaded start-up probe attaches the reader and reads the clock.
// With --launcher, the same through the installed launcher as the desktop entry runs it
// (no arguments, the user's environment, its working directory under XDG_STATE_HOME),
// once with an empty log directory and once with 90 daily logs in it, run in turn with
// the program alone so that all three see the same minutes of the machine.
//
//   readerdesk-bench-startup <bin dir> <device dir> [--runs N] [--launcher PATH]
//
// Runs the program 1 + N times (default N = 10) in a fresh working directory each time, on
// the platform the environment chooses (QT_QPA_PLATFORM, DISPLAY). The first run finds the
// program, its libraries and the fonts as the machine had them (cold-ish: the page cache
// is not flushed, which needs root and slows every other process); it is printed apart.
// The N warm runs after it give the median and the slowest run that the goal judges, and
// the memory at that moment.
#include "BenchReport.h"
#include "BenchWorkDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// How a run starts the program: alone, or through the launcher with no logs or with 90.
enum class Through { Alone, Launcher, LauncherWith90Logs };

struct Run {
    bool ok = false;
    Sample sample;
    std::string why; // when not ok: the exit status and the launcher's messages
};

// The last 90 days' daily logs in `logDir`, as a station used every day has them.
void writeDailyLogs(const std::string &logDir) {
    std::filesystem::create_directories(logDir);
    ::chmod(logDir.c_str(), 0700);
    const std::time_t now = std::time(nullptr);
    for (int day = 0; day < 90; ++day) {
        const std::time_t t = now - std::time_t(day) * 86400;
        std::tm tm{};
        localtime_r(&t, &tm);
        char name[64];
        std::strftime(name, sizeof name, "/log_%Y-%m-%d.log", &tm);
        std::ofstream(logDir + name) << "wlt 0\n";
    }
}

Run runOnce(Through through, const std::string &program, const std::string &launcher,
            const std::string &deviceDir, const std::string &probe) {
    bench::WorkDir workDir;
    const std::string out = workDir.path() + "/probe.txt";
    const std::string messages = workDir.path() + "/messages.txt";
    std::vector<std::string> env;
    // The probe's environment is set below; the rest is this process's.
    const auto setBelow = [](const char *entry) {
        for (const char *name : {"LD_LIBRARY_PATH=", "LD_PRELOAD=", "HOME=", "XDG_STATE_HOME="}) {
            if (std::strncmp(entry, name, std::strlen(name)) == 0)
                return true;
        }
        return false;
    };
    for (char **e = environ; *e != nullptr; ++e) {
        if (!setBelow(*e))
            env.emplace_back(*e);
    }
    env.push_back("READERDESK_PROBE_PORT=1016");
    env.push_back("READERDESK_PROBE_OUT=" + out);
    std::string path = program;
    if (through == Through::Alone) {
        env.push_back("LD_LIBRARY_PATH=" + deviceDir);
        env.push_back("LD_PRELOAD=" + probe);
    } else {
        // A user's world: the launcher makes its working directory under XDG_STATE_HOME
        // and the bench "ReaderDesk" in its program directory hands on the probe.
        path = launcher;
        const std::string state = workDir.path() + "/state";
        env.push_back("HOME=" + workDir.path());
        env.push_back("XDG_STATE_HOME=" + state);
        env.push_back("READERDESK_PROBE_PRELOAD=" + probe);
        if (through == Through::LauncherWith90Logs) {
            std::filesystem::create_directories(state + "/readerdesk");
            ::chmod((state + "/readerdesk").c_str(), 0700);
            writeDailyLogs(state + "/readerdesk/Log");
        }
    }
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = path;
    char *argv[] = {arg0.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const double t0 = bench::monotonicSeconds();
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        fail("cannot start " + path);
    int status = 0;
    waitpid(pid, &status, 0);

    Run run;
    std::ifstream in(out);
    double t1 = 0.0, rssKiB = 0.0, cpu = 0.0, anonKiB = 0.0, pssKiB = 0.0;
    int openCalls = 0;
    if (!(in >> t1 >> rssKiB >> openCalls >> cpu >> anonKiB >> pssKiB)) {
        std::ostringstream said;
        said << std::ifstream(messages).rdbuf();
        std::string text = said.str();
        for (char &c : text)
            c = (c == '\n' || c == '|') ? ' ' : c;
        run.why = "the window was never shown (exit status " + std::to_string(status) +
                  (text.empty() ? ")" : "; it said: " + text.substr(0, 300) + ")");
        return run;
    }
    run.ok = true;
    run.sample =
        Sample{t1 - t0, cpu, rssKiB / 1024.0, anonKiB / 1024.0, pssKiB / 1024.0, openCalls};
    return run;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        fail("usage: readerdesk-bench-startup <bin dir> <device dir> [--runs N]");
    const std::string binDir = argv[1];
    const std::string deviceDir = argv[2];
    int runs = 10;
    std::string launcher;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--launcher") == 0 && i + 1 < argc)
            launcher = argv[++i];
    }
    const std::string program = binDir + "/ReaderDesk";
    const std::string probe = binDir + "/libreaderdesk_bench_probe.so";
    auto alone = [&] {
        const Run run = runOnce(Through::Alone, program, launcher, deviceDir, probe);
        if (!run.ok)
            fail(run.why);
        return run.sample;
    };

    const Sample first = alone();
    std::vector<double> times, cpus, rss, anon, pss;
    std::vector<double> throughLauncher, throughLauncher90;
    std::string launcherFailed;
    int openCalls = 0;
    for (int i = 0; i < runs; ++i) {
        const Sample s = alone();
        if (!launcher.empty() && launcherFailed.empty()) {
            for (Through kind : {Through::Launcher, Through::LauncherWith90Logs}) {
                const Run run = runOnce(kind, program, launcher, deviceDir, probe);
                if (!run.ok) {
                    launcherFailed = run.why;
                    break;
                }
                (kind == Through::Launcher ? throughLauncher : throughLauncher90)
                    .push_back(run.sample.seconds);
            }
        }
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
    if (!launcher.empty()) {
        const std::string how =
            "the installed launcher as the desktop entry runs it (Exec=readerdesk, no "
            "arguments; made for this build tree: the build's device kit, no settings file, a "
            "fresh XDG_STATE_HOME; its program directory holds a \"ReaderDesk\" that hands the "
            "probe to bin/ReaderDesk in one exec), spawn to the window first painted; " +
            std::to_string(runs) +
            " warm runs of each, in turn with the program alone; program alone " +
            bench::format("%.0f ms median in the same rounds; ", median * 1e3) + setting;
        if (!launcherFailed.empty()) {
            bench::printRow("4 Start-up through the launcher", "not measured: " + launcherFailed,
                            "-", "no", how);
        } else {
            // Median, slowest and the difference to the program alone, for one launcher row.
            const auto launcherFigure = [median](const std::vector<double> &times) {
                const double at = bench::quantile(times, 0.5);
                return bench::format("%.0f ms median", at * 1e3) +
                       bench::format(", slowest %.0f ms", bench::quantile(times, 1.0) * 1e3) +
                       bench::format(" (%+.0f ms against the program alone)", (at - median) * 1e3);
            };
            const double with90 = bench::quantile(throughLauncher90, 0.5);
            bench::printRow("4 Start-up through the launcher, empty log directory",
                            launcherFigure(throughLauncher), "-", "-", how);
            bench::printRow("4 Start-up through the launcher, 90 daily logs present",
                            launcherFigure(throughLauncher90), "<= program alone + 100 ms (median)",
                            bench::met(with90 - median <= 0.100),
                            "as the row above, with Log/ holding the daily logs of the last 90 "
                            "days (none old enough to be removed: a station used every day); " +
                                how);
        }
    }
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
