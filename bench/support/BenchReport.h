// Rows of the benchmark table and the clocks the benchmarks read. Every program prints
// its rows as Markdown table lines; scripts/bench prints the header once.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace bench {

// One figure: what was measured, its value with unit, the goal, and the conditions.
// `met` is "yes", "no" or "-" (no goal).
inline void printRow(const std::string &figure, const std::string &value, const std::string &goal,
                     const std::string &met, const std::string &conditions) {
    std::printf("| %s | %s | %s | %s | %s |\n", figure.c_str(), value.c_str(), goal.c_str(),
                met.c_str(), conditions.c_str());
    std::fflush(stdout);
}

inline std::string format(const char *fmt, double value) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

inline const char *met(bool ok) {
    return ok ? "yes" : "no";
}

inline double seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Wall time on the system-wide monotonic clock (comparable between processes).
inline double monotonicSeconds() {
    return seconds(CLOCK_MONOTONIC);
}

// Processor time of the calling thread: per-call costs that do not depend on how busy
// the shared machine is.
inline double threadCpuSeconds() {
    return seconds(CLOCK_THREAD_CPUTIME_ID);
}

// Processor time of the whole process, all threads, user and system.
inline double processCpuSeconds() {
    return seconds(CLOCK_PROCESS_CPUTIME_ID);
}

// A "<key> <n> kB" line of /proc/self/status (VmRSS:, RssAnon:, RssFile:), in KiB; -1
// when it is missing.
inline double statusKiB(const char *key) {
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return -1.0;
    char line[256];
    double kib = -1.0;
    const size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, key, keyLength) == 0) {
            kib = std::atof(line + keyLength);
            break;
        }
    }
    std::fclose(f);
    return kib;
}

// Resident set size of this process in MiB (VmRSS).
inline double residentMiB() {
    const double kib = statusKiB("VmRSS:");
    return kib < 0 ? -1.0 : kib / 1024.0;
}

// Memory of this process from /proc/self/smaps_rollup, in MiB (-1 when unknown):
//  - rss: resident set, counting in full every page it shares (the CJK fonts, Qt);
//  - pss: proportional set size, shared pages divided among the processes mapping them;
//  - anonymous: the process's own heap, stacks and other anonymous pages, what it adds
//    to the machine and what grows when it leaks (the figure the memory goal judges).
struct Memory {
    double rss = -1.0;
    double pss = -1.0;
    double anonymous = -1.0;
};

inline Memory memory() {
    Memory m;
    std::FILE *f = std::fopen("/proc/self/smaps_rollup", "r");
    if (f == nullptr)
        return m;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        char key[64];
        double kib = 0.0;
        if (std::sscanf(line, "%63[^:]: %lf kB", key, &kib) != 2)
            continue;
        if (std::strcmp(key, "Rss") == 0)
            m.rss = kib / 1024.0;
        else if (std::strcmp(key, "Pss") == 0)
            m.pss = kib / 1024.0;
        else if (std::strcmp(key, "Anonymous") == 0)
            m.anonymous = kib / 1024.0;
    }
    std::fclose(f);
    return m;
}

// The one-minute load average of the machine, as a note on how busy it was.
inline double loadAverage() {
    double load = -1.0;
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1.0;
        std::fclose(f);
    }
    return load;
}

// The q-quantile (0..1) of the samples, nearest rank.
inline double quantile(std::vector<double> samples, double q) {
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const size_t rank = static_cast<size_t>(q * double(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

// Mean of the samples without the lowest and the highest tenth.
inline double trimmedMean(std::vector<double> samples) {
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const size_t cut = samples.size() / 10;
    double sum = 0.0;
    for (size_t i = cut; i < samples.size() - cut; ++i)
        sum += samples[i];
    return sum / double(samples.size() - 2 * cut);
}

} // namespace bench
