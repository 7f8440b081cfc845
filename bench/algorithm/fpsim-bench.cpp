// Benchmark of the synthetic fingerprint matcher: generates fingers and impressions, extracts
// minutiae, and prints genuine and impostor score distributions, EER, FNMR and FMR at the
// station's pass mark, and the time per extraction and per match.
//
//   fpsim-bench [--fingers N] [--impressions M] [--seed S] [--all-pairs] [--threads T]
//               [--dump FILE] [--raw-top K]
//
// --raw-top K prints the K highest impostor pairing measures (before the score's scale), one
// line each, for calibrating the matcher's operating point over several seeds:
//   for s in 2 3 4 5; do fpsim-bench --seed $s --raw-top 8; done | grep '^raw ' | sort -k2 -gr
//
// Default protocol: impression 0 of each finger is enrolled; genuine comparisons are
// impressions 1..M-1 against it, impostor comparisons impression 1 of every other finger.
// With --all-pairs: every pair of impressions of a finger is genuine, and every impression of
// every other finger is compared with each enrolled impression 0 as impostor.
#include "fpsim/fpsim.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The counts come from atoi, which gives 0 for text that is no number; main's range check then
// refuses it for fingers, impressions and threads. For rawTop, 0 is valid and turns the raw
// listing off.
struct Options {
    int fingers = 100;
    int impressions = 8;
    unsigned long long seed = 1;
    bool allPairs = false;
    int threads = 1;
    std::string dump;
    int rawTop = 0;
};

// One rendered impression in both roles it can play in a comparison. A single worker thread fills
// it, and the rest of main reads it only after the workers have been joined.
struct Impression {
    fpsim::Features features;                       // as a probe
    std::vector<fpsim::Minutia> gallery, secondary; // as its template carries them
    int quality = 0;
    double extractSeconds = 0.0;
};

// Filled by position in main's run lambda, so the order of the fields here must match the order of
// the values pushed there.
struct Result {
    float score;
    float raw;
    int paired;
    float weight;
    float probeOverlap, galleryOverlap;
    int fieldSamples;
    float fieldAgreement;
    int ridgeChecks, ridgeExact, ridgeClose;
};

// Processor time of the calling thread: per-call costs that do not depend on how busy the
// shared machine is.
double threadCpuMs() {
    // Only the difference of two readings taken on the same thread means anything, since each
    // thread has its own clock.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Wall time, unlike threadCpuMs: it includes waiting and does not add up the work of parallel
// threads.
double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void usage() {
    std::fprintf(stderr, "usage: fpsim-bench [--fingers N] [--impressions M] [--seed S] "
                         "[--all-pairs] [--threads T] [--dump FILE] [--raw-top K]\n");
}

// Prints 20 bins of width 0.05, highest scores first. A score of 0.68 gives int(13.6) = 13, the
// row 0.65-0.70; a score of 1.0 would give 20 and is clamped into the last bin, 19.
void histogram(const char *title, const std::vector<Result> &rs) {
    constexpr int kBins = 20;
    int counts[kBins] = {};
    for (const Result &r : rs)
        ++counts[std::clamp(int(r.score * kBins), 0, kBins - 1)];
    // At least 1, so that an empty list does not divide by zero below.
    const int peak = std::max(1, *std::max_element(counts, counts + kBins));
    std::printf("\n%s (%zu comparisons)\n", title, rs.size());
    for (int b = kBins - 1; b >= 0; --b) {
        // The fullest bin gets 50 marks, and a bin that is not empty gets at least one: 3 results
        // against a peak of 400 come to 0 in integer division and are raised to 1.
        const int bar = counts[b] == 0 ? 0 : std::max(1, counts[b] * 50 / peak);
        std::printf("  %.2f-%.2f %6d %5.1f%% |%s\n", double(b) / kBins, double(b + 1) / kBins,
                    counts[b], rs.empty() ? 0.0 : 100.0 * counts[b] / double(rs.size()),
                    std::string(std::size_t(bar), '#').c_str());
    }
}

// Pass means a score above the threshold.
double fnmrAt(const std::vector<float> &genuine, float t) {
    // The exact complement of the test in fmrAt, so a score equal to the threshold is a rejection.
    // Genuine scores 0.5, 0.7 and 0.9 at threshold 0.7 give 2/3.
    const auto n = std::count_if(genuine.begin(), genuine.end(), [&](float s) { return !(s > t); });
    return genuine.empty() ? 0.0 : double(n) / double(genuine.size());
}

// The same strict comparison as a pass: impostor scores 0.5, 0.7 and 0.9 at threshold 0.7 give
// 1/3, because 0.7 itself does not pass.
double fmrAt(const std::vector<float> &impostor, float t) {
    const auto n = std::count_if(impostor.begin(), impostor.end(), [&](float s) { return s > t; });
    return impostor.empty() ? 0.0 : double(n) / double(impostor.size());
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // True when another argument follows. An option that needs a value but stands last matches
        // no branch and ends in the usage text.
        const bool v = i + 1 < argc;
        if (a == "--fingers" && v)
            o.fingers = std::atoi(argv[++i]);
        else if (a == "--impressions" && v)
            o.impressions = std::atoi(argv[++i]);
        else if (a == "--seed" && v)
            o.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--threads" && v)
            o.threads = std::atoi(argv[++i]);
        else if (a == "--dump" && v)
            o.dump = argv[++i];
        else if (a == "--raw-top" && v)
            o.rawTop = std::atoi(argv[++i]);
        else if (a == "--all-pairs")
            o.allPairs = true;
        else {
            usage();
            return 2;
        }
    }
    // Two fingers are the least that give an impostor pair and two impressions the least that give
    // a genuine one; the divisions by comparison and impression counts below rely on both.
    if (o.fingers < 2 || o.impressions < 2 || o.threads < 1 || o.rawTop < 0) {
        usage();
        return 2;
    }

    std::printf("fpsim-bench: %d fingers x %d impressions, seed %llu, %s, %d thread(s)\n",
                o.fingers, o.impressions, o.seed, o.allPairs ? "all pairs" : "enrol impression 0",
                o.threads);
    const auto t0 = Clock::now();
    // Sized before the threads start and never resized after, so each worker can write its own
    // finger's element without a lock.
    std::vector<std::vector<Impression>> set(std::size_t(o.fingers));
    std::atomic<int> nextFinger{0};
    std::atomic<long long> generateMicros{0};
    auto worker = [&] {
        // The atomic increment hands each finger to exactly one worker. Each worker stops when it
        // draws a number at or beyond the finger count.
        for (int f; (f = nextFinger++) < o.fingers;) {
            const double g0 = threadCpuMs();
            // Derived from the run's seed and the finger's number alone, so the data does not
            // depend on the thread count or on which worker takes the finger. Seed 1, finger 5
            // gives 100008.
            const std::uint64_t fingerSeed = o.seed * 100003ull + std::uint64_t(f);
            const auto cls = fpsim::FingerClass(f % fpsim::kFingerClassCount);
            const fpsim::MasterFingerprint master = fpsim::generateMaster(fingerSeed, cls);
            auto &imps = set[std::size_t(f)];
            imps.resize(std::size_t(o.impressions));
            double extractMs = 0.0;
            for (int k = 0; k < o.impressions; ++k) {
                const std::uint64_t s = fingerSeed * 1000003ull + std::uint64_t(k);
                const fpsim::Image img =
                    fpsim::renderImpression(master, fpsim::randomImpressionParams(s), s);
                Impression &imp = imps[std::size_t(k)];
                // Taken before the extraction timer starts, so its cost counts as generation; the
                // template below needs the value.
                imp.quality = fpsim::qualityScore(img.data());
                const double e0 = threadCpuMs();
                imp.features = fpsim::extractFeatures(img.data());
                const double e = threadCpuMs() - e0;
                // The round trip through the template's bytes leaves the gallery side with just
                // what a stored template can hold, while the probe side keeps the full extracted
                // features.
                std::uint8_t tmpl[fpsim::kTemplateSize];
                fpsim::encodeTemplate(imp.features.minutiae, imp.features.secondary, 1,
                                      std::uint8_t(imp.quality), tmpl);
                fpsim::decodeTemplate(tmpl, imp.gallery, imp.secondary);
                imp.extractSeconds = e / 1000.0;
                extractMs += e;
            }
            // What remains of this finger's processor time after extraction: master, rendering,
            // quality score and template coding. With 50 ms in all and 30 ms of extraction, 20000
            // microseconds are added.
            generateMicros += (long long)((threadCpuMs() - g0 - extractMs) * 1000.0);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < o.threads; ++t)
        pool.emplace_back(worker);
    // The joins must come before anything below reads the impressions or the generation total.
    for (auto &t : pool)
        t.join();
    const double setupMs = msSince(t0);

    double extractTotal = 0.0;
    int lowQuality = 0;
    double minutiaeTotal = 0.0;
    for (const auto &imps : set)
        for (const Impression &imp : imps) {
            extractTotal += imp.extractSeconds;
            lowQuality += imp.quality < fpsim::kQualityGoodMin;
            minutiaeTotal += double(imp.features.minutiae.size());
        }
    // The product is formed in double, and the range check has made it at least 4, so the means
    // can divide by it.
    const double nImp = double(o.fingers) * o.impressions;

    // Indexes into set: fp and ip are the probe's finger and impression, fg and ig those of the
    // gallery.
    struct Job {
        int fp, ip, fg, ig;
    };
    std::vector<Job> genuineJobs, impostorJobs;
    for (int f = 0; f < o.fingers; ++f) {
        // Starts at 1 because impression 0 is the enrolled one. With --all-pairs each unordered
        // pair appears once, the later impression as probe: 8 impressions give 28 pairs a finger
        // instead of 7.
        for (int i = 1; i < o.impressions; ++i) {
            if (o.allPairs)
                for (int j = 0; j < i; ++j)
                    genuineJobs.push_back({f, i, f, j});
            else
                genuineJobs.push_back({f, i, f, 0});
        }
        // Here g is the probe's finger and f the enrolled one, so two fingers meet in both
        // directions. 100 fingers give 100 * 99 = 9900 comparisons, or 79200 with --all-pairs and
        // 8 impressions.
        for (int g = 0; g < o.fingers; ++g) {
            if (g == f)
                continue;
            if (o.allPairs)
                for (int i = 0; i < o.impressions; ++i)
                    impostorJobs.push_back({g, i, f, 0});
            else
                impostorJobs.push_back({g, 1, f, 0});
        }
    }
    // Matching runs on the main thread whatever --threads says, which is why this thread's clock
    // covers all of it.
    const double m0 = threadCpuMs();
    auto run = [&](const std::vector<Job> &jobs) {
        std::vector<Result> out;
        out.reserve(jobs.size());
        for (const Job &j : jobs) {
            // The probe as an image yields it (minutiae, ridge field and ridge map), the
            // gallery as its template carries it (minutiae with their ridge counts, and the
            // secondary minutiae it has room for).
            const Impression &g = set[std::size_t(j.fg)][std::size_t(j.ig)];
            const fpsim::MatchDetail d = fpsim::matchFeaturesDetail(
                set[std::size_t(j.fp)][std::size_t(j.ip)].features, g.gallery, g.secondary);
            out.push_back({d.score, d.raw, d.paired, d.weight, d.probeOverlap, d.galleryOverlap,
                           d.fieldSamples, d.fieldAgreement, d.ridgeChecks, d.ridgeExact,
                           d.ridgeClose});
        }
        return out;
    };
    // Result k belongs to job k; the dump and the raw listing use this to find the fingers again,
    // so neither list may be reordered.
    const std::vector<Result> genuine = run(genuineJobs);
    const std::vector<Result> impostor = run(impostorJobs);
    const double matchMs = (threadCpuMs() - m0) / double(genuine.size() + impostor.size());

    if (!o.dump.empty()) {
        if (FILE *f = std::fopen(o.dump.c_str(), "w")) {
            for (std::size_t k = 0; k < genuine.size(); ++k) {
                const Job &j = genuineJobs[k];
                // q is the probe's quality; the two numbers after n count the minutiae extracted
                // from the probe and from the gallery impression, the latter before template
                // coding.
                std::fprintf(
                    f, "G %.4f %d %.2f %.1f %.1f %d %.3f finger %d %d-%d q %d n %d %d r %d %d %d\n",
                    double(genuine[k].score), genuine[k].paired, double(genuine[k].weight),
                    double(genuine[k].probeOverlap), double(genuine[k].galleryOverlap),
                    genuine[k].fieldSamples, double(genuine[k].fieldAgreement), j.fp, j.ip, j.ig,
                    set[std::size_t(j.fp)][std::size_t(j.ip)].quality,
                    int(set[std::size_t(j.fp)][std::size_t(j.ip)].features.minutiae.size()),
                    int(set[std::size_t(j.fg)][std::size_t(j.ig)].features.minutiae.size()),
                    genuine[k].ridgeChecks, genuine[k].ridgeExact, genuine[k].ridgeClose);
            }
            // These lines order their columns differently from the G lines: the ridge counts come
            // before the fingers, and there is no quality or minutiae count.
            for (std::size_t k = 0; k < impostor.size(); ++k)
                std::fprintf(f, "I %.4f %d %.2f %.1f %.1f %d %.3f r %d %d %d fingers %d %d\n",
                             double(impostor[k].score), impostor[k].paired,
                             double(impostor[k].weight), double(impostor[k].probeOverlap),
                             double(impostor[k].galleryOverlap), impostor[k].fieldSamples,
                             double(impostor[k].fieldAgreement), impostor[k].ridgeChecks,
                             impostor[k].ridgeExact, impostor[k].ridgeClose, impostorJobs[k].fp,
                             impostorJobs[k].fg);
            std::fclose(f);
        }
    }

    if (o.rawTop > 0) {
        // Indexes are sorted instead of the results, so that each measure can still be traced to
        // its job.
        std::vector<std::size_t> order(impostor.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        // Capped at the number of results, or the middle iterator of the partial sort would lie
        // past the end.
        const std::size_t top = std::min(order.size(), std::size_t(o.rawTop));
        std::partial_sort(
            order.begin(), order.begin() + std::ptrdiff_t(top), order.end(),
            [&](std::size_t a, std::size_t b) { return impostor[a].raw > impostor[b].raw; });
        for (std::size_t k = 0; k < top; ++k) {
            const Job &j = impostorJobs[order[k]];
            std::printf("raw %.6g seed %llu probe %d-%d gallery %d-%d paired %d\n",
                        double(impostor[order[k]].raw), o.seed, j.fp, j.ip, j.fg, j.ig,
                        impostor[order[k]].paired);
        }
    }

    std::vector<float> gs, is;
    for (const Result &r : genuine)
        gs.push_back(r.score);
    for (const Result &r : impostor)
        is.push_back(r.score);
    // pct, and the minimum and maximum printed below, need ascending order.
    std::sort(gs.begin(), gs.end());
    std::sort(is.begin(), is.end());
    // Equal error rate: the threshold where FNMR and FMR cross.
    double eer = 1.0, eerAt = 0.0;
    // Both rates change only at a score that occurs, so the scores themselves, with 0 added, are
    // enough as candidates.
    std::vector<float> thresholds = gs;
    thresholds.insert(thresholds.end(), is.begin(), is.end());
    thresholds.push_back(0.0f);
    // Keeps the threshold whose larger error rate is smallest, the first one on a tie. Genuine
    // 0.4, 0.7, 0.8, 0.9 and impostor 0.1, 0.2, 0.3, 0.5 give 25 % at 0.4, where one of four fails
    // on each side. Every candidate rescans both lists, so the time grows with the square of the
    // comparisons.
    for (float t : thresholds) {
        const double fnmr = fnmrAt(gs, t), fmr = fmrAt(is, t);
        const double e = std::max(fnmr, fmr);
        if (e < eer) {
            eer = e;
            eerAt = t;
        }
    }

    histogram("Genuine scores", genuine);
    histogram("Impostor scores", impostor);
    // Picks an element without interpolating: the 99.9 % point of 9900 scores is index 9890. The
    // cap keeps p = 1 inside the list.
    auto pct = [](const std::vector<float> &v, double p) {
        return v.empty() ? 0.0
                         : double(v[std::min(v.size() - 1, std::size_t(p * double(v.size())))]);
    };
    std::printf("\nGenuine  score: min %.3f  1%% %.3f  5%% %.3f  median %.3f\n",
                gs.empty() ? 0.0 : double(gs.front()), pct(gs, 0.01), pct(gs, 0.05), pct(gs, 0.5));
    std::printf("Impostor score: median %.3f  99%% %.3f  99.9%% %.3f  max %.3f\n", pct(is, 0.5),
                pct(is, 0.99), pct(is, 0.999), is.empty() ? 0.0 : double(is.back()));
    std::printf("\nEER                 %.2f %% (at threshold %.3f)\n", 100.0 * eer, eerAt);
    // The 0.68 in this label and the next is fixed text; the rates are computed at
    // fpsim::kPassMark.
    std::printf("FNMR at 0.68        %.2f %% (%zu genuine comparisons)\n",
                100.0 * fnmrAt(gs, fpsim::kPassMark), gs.size());
    std::printf("FMR  at 0.68        %.3f %% (%zu impostor comparisons)\n",
                100.0 * fmrAt(is, fpsim::kPassMark), is.size());
    std::printf("Extraction          %.2f ms CPU per image (mean %.1f minutiae)\n",
                1000.0 * extractTotal / nImp, minutiaeTotal / nImp);
    std::printf("Match               %.3f ms CPU per comparison\n", matchMs);
    std::printf("Impressions below quality %d: %d of %.0f\n", fpsim::kQualityGoodMin, lowQuality,
                nImp);
    // The first figure adds up processor time over all workers; the setup time is wall time and
    // includes extraction, so it shrinks when threads run in parallel.
    std::printf("Generation          %.1f ms CPU per finger with its impressions; setup %.1f s\n",
                double(generateMicros.load()) / 1000.0 / o.fingers, setupMs / 1000.0);
    return 0;
}
