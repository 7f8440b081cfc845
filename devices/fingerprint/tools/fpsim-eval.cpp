// Evaluation of the fingerprint algorithm library on folders of real prints, as the station
// uses it: every image is cut to the station's 256 x 360 frame around the finger (as our
// libfprint adapter cuts a sensor's image) or padded, every impression is enrolled with
// FP_FeatureExtract, and images are compared with templates through FP_ImageMatch (the library
// is loaded by name, like the station does).
//
//   fpsim-eval DIR... [--library PATH] [--peer | --no-peer] [--dump FILE] [--quiet]
//              [--scale F] [--crop W H]
//
// Each DIR is one set: images named <finger>_<impression>.<ext> (PNG, TIFF or PGM, 8-bit grey
// or colour, any size up to 4096 x 4096). FVC protocol within each set:
//   genuine   each impression's image against the template of every other impression of
//             the same finger;
//   impostor  each image against the template of the first impression of every other
//             finger.
// Prints, per set and pooled over the sets: the EER, FNMR and FMR at the station's threshold
// 0.68, FNMR at FMR 0, the share of impressions graded below the good mark and the FNMR of
// the genuine pairs whose both impressions are graded good; without --quiet also both score
// distributions, FMR100, FMR1000 and every image's grade. With the libfprint peer built in
// (and not --no-peer), the same pairs also go through libfprint's virtual image device and
// its own match decision. --scale F (0.5-2) resamples every image by F before it is fitted to
// the frame: the same fingers as a sensor of another resolution would show them. --crop W H
// (1-2000 pixels a side) then cuts every image to a W x H platen around the finger, as a
// smaller sensor would see it, before it is fitted to the frame.
#include "FprintPeer.h"
#include "PrintFolder.h"

#include <fpsim/Quality.h>

#include <fpr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

constexpr float kThreshold = 0.68f; // the station passes a score above this
constexpr int kTemplateSize = FP_TEMPLATE_SIZE;

// The entries the evaluation calls, of the types fpr.h declares.
struct Library {
    void *handle = nullptr;
    decltype(&FP_Begin) begin = nullptr;
    decltype(&FP_End) end = nullptr;
    decltype(&FP_FeatureExtract) extract = nullptr;
    decltype(&FP_ImageMatch) imageMatch = nullptr;
    decltype(&FP_GetQualityScore) quality = nullptr;
};

template <typename Fn>
Fn entry(void *handle, const char *name) {
    return reinterpret_cast<Fn>(dlsym(handle, name));
}

bool loadLibrary(const std::string &path, Library &lib) {
    lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) {
        std::fprintf(stderr, "fpsim-eval: cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    lib.begin = entry<decltype(lib.begin)>(lib.handle, "FP_Begin");
    lib.end = entry<decltype(lib.end)>(lib.handle, "FP_End");
    lib.extract = entry<decltype(lib.extract)>(lib.handle, "FP_FeatureExtract");
    lib.imageMatch = entry<decltype(lib.imageMatch)>(lib.handle, "FP_ImageMatch");
    lib.quality = entry<decltype(lib.quality)>(lib.handle, "FP_GetQualityScore");
    if (!lib.begin || !lib.end || !lib.extract || !lib.imageMatch || !lib.quality) {
        std::fprintf(stderr, "fpsim-eval: %s lacks an FP_* entry the evaluation calls\n",
                     path.c_str());
        return false;
    }
    return true;
}

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

struct Rates {
    std::vector<float> genuine, impostor; // sorted
    double fnmrAt(float t) const {
        const auto n =
            std::count_if(genuine.begin(), genuine.end(), [&](float s) { return !(s > t); });
        return genuine.empty() ? 0.0 : double(n) / double(genuine.size());
    }
    double fmrAt(float t) const {
        const auto n =
            std::count_if(impostor.begin(), impostor.end(), [&](float s) { return s > t; });
        return impostor.empty() ? 0.0 : double(n) / double(impostor.size());
    }
    std::vector<float> thresholds() const {
        std::vector<float> t = genuine;
        t.insert(t.end(), impostor.begin(), impostor.end());
        t.push_back(-1.0f);
        std::sort(t.begin(), t.end());
        return t;
    }
    // Lowest FNMR among thresholds whose FMR is at most `fmr`.
    double fnmrAtFmr(double fmr) const {
        double best = 1.0;
        for (float t : thresholds())
            if (fmrAt(t) <= fmr + 1e-12)
                best = std::min(best, fnmrAt(t));
        return best;
    }
    // Equal error rate: the smallest worse-of-both over all thresholds.
    double eer(float &at) const {
        double best = 1.0;
        at = 0.0f;
        for (float t : thresholds()) {
            const double e = std::max(fnmrAt(t), fmrAt(t));
            if (e < best) {
                best = e;
                at = t;
            }
        }
        return best;
    }
};

// One folder's prints, its pairs and what the library made of them.
struct Set {
    std::string dir, name;
    std::vector<fpeval::Print> prints;
    std::vector<fpeval::Pair> genuinePairs, impostorPairs;
    std::vector<int> qualities;
    std::vector<float> genuineRaw, impostorRaw; // in the order of the pairs
    Rates rates;
    int failedEnrol = 0;
    int belowGood = 0;
    int goodGenuine = 0, goodGenuineFailed = 0; // pairs whose both impressions are graded good
    fpeval::PeerResult peer;
};

// The figures of the table's rows, for one set or pooled over several.
struct Row {
    std::string name;
    std::size_t images = 0;
    Rates rates;
    int belowGood = 0;
    int goodGenuine = 0, goodGenuineFailed = 0;
    std::size_t peerGenuine = 0, peerGenuineFailed = 0, peerImpostor = 0, peerImpostorPassed = 0;

    void add(const Set &s) {
        images += s.prints.size();
        rates.genuine.insert(rates.genuine.end(), s.genuineRaw.begin(), s.genuineRaw.end());
        rates.impostor.insert(rates.impostor.end(), s.impostorRaw.begin(), s.impostorRaw.end());
        std::sort(rates.genuine.begin(), rates.genuine.end());
        std::sort(rates.impostor.begin(), rates.impostor.end());
        belowGood += s.belowGood;
        goodGenuine += s.goodGenuine;
        goodGenuineFailed += s.goodGenuineFailed;
        peerGenuine += s.peer.genuine.size();
        peerGenuineFailed +=
            std::size_t(std::count(s.peer.genuine.begin(), s.peer.genuine.end(), false));
        peerImpostor += s.peer.impostor.size();
        peerImpostorPassed +=
            std::size_t(std::count(s.peer.impostor.begin(), s.peer.impostor.end(), true));
    }
};

double percent(double part, double whole) {
    return whole > 0.0 ? 100.0 * part / whole : 0.0;
}

void printRow(const Row &r, bool peer) {
    float eerAt = 0.0f;
    const double eer = r.rates.eer(eerAt);
    const auto fnmrN = std::count_if(r.rates.genuine.begin(), r.rates.genuine.end(),
                                     [](float s) { return !(s > kThreshold); });
    const auto fmrN = std::count_if(r.rates.impostor.begin(), r.rates.impostor.end(),
                                    [](float s) { return s > kThreshold; });
    std::printf(
        "| %s | %zu | %.2f %% | %.2f %% (%ld of %zu) | %.2f %% (%ld of %zu; highest %.3f) | "
        "%.2f %% | %.1f %% (%d) | %.2f %% (%d of %d) |",
        r.name.c_str(), r.images, 100.0 * eer, 100.0 * r.rates.fnmrAt(kThreshold), long(fnmrN),
        r.rates.genuine.size(), 100.0 * r.rates.fmrAt(kThreshold), long(fmrN),
        r.rates.impostor.size(), r.rates.impostor.empty() ? 0.0 : double(r.rates.impostor.back()),
        100.0 * r.rates.fnmrAtFmr(0.0), percent(r.belowGood, double(r.images)), r.belowGood,
        percent(r.goodGenuineFailed, r.goodGenuine), r.goodGenuineFailed, r.goodGenuine);
    if (peer)
        std::printf(" %.2f %% | %.2f %% |",
                    percent(double(r.peerGenuineFailed), double(r.peerGenuine)),
                    percent(double(r.peerImpostorPassed), double(r.peerImpostor)));
    std::printf("\n");
}

void histogram(const char *title, const std::vector<float> &scores) {
    constexpr int kBins = 20;
    int counts[kBins] = {};
    for (float s : scores)
        ++counts[std::clamp(int(s * kBins), 0, kBins - 1)];
    const int peak = std::max(1, *std::max_element(counts, counts + kBins));
    std::printf("\n%s (%zu comparisons)\n", title, scores.size());
    for (int b = kBins - 1; b >= 0; --b) {
        const int bar = counts[b] == 0 ? 0 : std::max(1, counts[b] * 50 / peak);
        std::printf("  %.2f-%.2f %5d %5.1f%% |%s\n", double(b) / kBins, double(b + 1) / kBins,
                    counts[b], scores.empty() ? 0.0 : 100.0 * counts[b] / double(scores.size()),
                    std::string(std::size_t(bar), '#').c_str());
    }
}

void printDetail(const Set &s) {
    std::printf("\n== %s (%s): %zu images, %zu genuine and %zu impostor comparisons\n",
                s.name.c_str(), s.dir.c_str(), s.prints.size(), s.genuinePairs.size(),
                s.impostorPairs.size());
    histogram("Genuine scores", s.rates.genuine);
    histogram("Impostor scores", s.rates.impostor);
    std::printf("\nQuality of the images:");
    for (std::size_t i = 0; i < s.prints.size(); ++i)
        std::printf("%s %s %d", i % 8 ? "" : "\n ", s.prints[i].name.c_str(), s.qualities[i]);
    std::printf("\n  FMR100 %.2f %%, FMR1000 %.2f %%, failed enrolments %d of %zu\n",
                100.0 * s.rates.fnmrAtFmr(0.01), 100.0 * s.rates.fnmrAtFmr(0.001), s.failedEnrol,
                s.prints.size());
    if (!s.peer.version.empty())
        std::printf("  libfprint: failed enrolments %d of %zu\n", s.peer.failedEnrolments,
                    s.prints.size());
}

// libfprint on each set's pairs in turn, a fresh context for each: one device session over
// several sets' thousands of captures falls out of step (it then refuses every capture).
bool runPeerOnSets(std::vector<Set> &sets, double &seconds, std::string &version,
                   std::string &error) {
    for (Set &s : sets) {
        if (!fpeval::runPeer(s.prints, s.genuinePairs, s.impostorPairs, s.peer, error))
            return false;
        seconds += s.peer.seconds;
        version = s.peer.version;
    }
    return true;
}

void usage() {
    std::fprintf(stderr,
                 "usage: fpsim-eval DIR... [--library PATH] [--peer | --no-peer] "
                 "[--dump FILE] [--quiet] %s\n",
                 fpeval::kLoadOptionsUsage);
}

} // namespace

int main(int argc, char **argv) {
    std::string library = FPSIM_EVAL_LIBRARY, dump;
    std::vector<std::string> dirs;
    bool peer = fpeval::peerAvailable(), quiet = false;
    fpeval::LoadOptions load;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool v = i + 1 < argc;
        std::string why;
        const fpeval::OptionParse parsed = fpeval::parseLoadOption(argc, argv, i, load, why);
        if (parsed == fpeval::OptionParse::Bad) {
            std::fprintf(stderr, "fpsim-eval: %s\n", why.c_str());
            usage();
            return 2;
        }
        if (parsed == fpeval::OptionParse::Taken)
            continue;
        if (a == "--library" && v)
            library = argv[++i];
        else if (a == "--dump" && v)
            dump = argv[++i];
        else if (a == "--peer")
            peer = true;
        else if (a == "--no-peer")
            peer = false;
        else if (a == "--quiet")
            quiet = true;
        else if (!a.empty() && a[0] != '-')
            dirs.push_back(a);
        else {
            usage();
            return 2;
        }
    }
    if (dirs.empty()) {
        usage();
        return 2;
    }
    if (peer && !fpeval::peerAvailable()) {
        std::fprintf(stderr, "fpsim-eval: built without libfprint; no peer\n");
        return 2;
    }

    std::string error;
    std::vector<Set> sets(dirs.size());
    for (std::size_t k = 0; k < dirs.size(); ++k) {
        Set &s = sets[k];
        s.dir = dirs[k];
        s.name = fpeval::setNameOf(dirs[k]) + fpeval::loadOptionsSuffix(load);
        if (!fpeval::loadPrintFolder(s.dir, s.prints, error, load)) {
            std::fprintf(stderr, "fpsim-eval: %s\n", error.c_str());
            return 1;
        }
        s.genuinePairs = fpeval::genuinePairs(s.prints);
        s.impostorPairs = fpeval::impostorPairs(s.prints);
        if (s.genuinePairs.empty() || s.impostorPairs.empty()) {
            std::fprintf(stderr, "fpsim-eval: %s needs two impressions of at least two fingers\n",
                         s.dir.c_str());
            return 1;
        }
    }

    Library lib;
    if (!loadLibrary(library, lib))
        return 1;
    if (lib.begin() != 1) {
        std::fprintf(stderr, "fpsim-eval: FP_Begin failed\n");
        return 1;
    }
    std::printf("fpsim-eval: library %s\n", library.c_str());

    double extractMs = 0.0, matchMs = 0.0, extractions = 0.0, calls = 0.0;
    for (Set &s : sets) {
        std::vector<std::vector<unsigned char>> templates(s.prints.size());
        s.qualities.resize(s.prints.size());
        for (std::size_t i = 0; i < s.prints.size(); ++i) {
            templates[i].assign(kTemplateSize, 0);
            unsigned char q = 0;
            lib.quality(s.prints[i].image.data(), &q);
            s.qualities[i] = q;
            s.belowGood += q < fpsim::kQualityGoodMin;
            const double t0 = cpuMs();
            const int rc = lib.extract(0, 0, s.prints[i].image.data(), templates[i].data());
            extractMs += cpuMs() - t0;
            s.failedEnrol += rc != 1;
        }
        extractions += double(s.prints.size());
        auto score = [&](const fpeval::Pair &p) {
            float v = 0.0f;
            const double t0 = cpuMs();
            lib.imageMatch(s.prints[p.probe].image.data(), templates[p.gallery].data(), &v);
            matchMs += cpuMs() - t0;
            return v;
        };
        for (const fpeval::Pair &p : s.genuinePairs) {
            const float v = score(p);
            s.genuineRaw.push_back(v);
            if (s.qualities[p.probe] >= fpsim::kQualityGoodMin &&
                s.qualities[p.gallery] >= fpsim::kQualityGoodMin) {
                ++s.goodGenuine;
                s.goodGenuineFailed += !(v > kThreshold);
            }
        }
        for (const fpeval::Pair &p : s.impostorPairs)
            s.impostorRaw.push_back(score(p));
        calls += double(s.genuinePairs.size() + s.impostorPairs.size());
        s.rates.genuine = s.genuineRaw;
        s.rates.impostor = s.impostorRaw;
        std::sort(s.rates.genuine.begin(), s.rates.genuine.end());
        std::sort(s.rates.impostor.begin(), s.rates.impostor.end());
    }
    lib.end();

    double peerSeconds = 0.0;
    std::string peerVersion;
    if (peer && !runPeerOnSets(sets, peerSeconds, peerVersion, error)) {
        std::fprintf(stderr, "fpsim-eval: libfprint peer: %s\n", error.c_str());
        return 1;
    }

    if (!dump.empty()) {
        if (FILE *f = std::fopen(dump.c_str(), "w")) {
            for (const Set &s : sets) {
                for (std::size_t k = 0; k < s.genuinePairs.size(); ++k)
                    std::fprintf(f, "G %.4f %s %s %s\n", double(s.genuineRaw[k]), s.name.c_str(),
                                 s.prints[s.genuinePairs[k].probe].name.c_str(),
                                 s.prints[s.genuinePairs[k].gallery].name.c_str());
                for (std::size_t k = 0; k < s.impostorPairs.size(); ++k)
                    std::fprintf(f, "I %.4f %s %s %s\n", double(s.impostorRaw[k]), s.name.c_str(),
                                 s.prints[s.impostorPairs[k].probe].name.c_str(),
                                 s.prints[s.impostorPairs[k].gallery].name.c_str());
                for (std::size_t i = 0; i < s.prints.size(); ++i)
                    std::fprintf(f, "Q %d %s %s\n", s.qualities[i], s.name.c_str(),
                                 s.prints[i].name.c_str());
            }
            std::fclose(f);
        }
    }

    if (!quiet)
        for (const Set &s : sets)
            printDetail(s);

    std::printf("\nOurs: FP_FeatureExtract + FP_ImageMatch, pass above %.2f; good mark %d",
                double(kThreshold), int(fpsim::kQualityGoodMin));
    if (peer)
        std::printf("; libfprint %s NBIS (virtual_image device) at its own threshold",
                    peerVersion.c_str());
    std::printf("\n\n| Set | Images | EER | FNMR at 0.68 | FMR at 0.68 | FNMR at FMR 0 | "
                "Below good | FNMR, both good |%s\n",
                peer ? " NBIS FNMR | NBIS FMR |" : "");
    std::printf("|---|---|---|---|---|---|---|---|%s\n", peer ? "---|---|" : "");
    Row pooled;
    pooled.name = "pooled";
    for (const Set &s : sets) {
        Row r;
        r.name = s.name;
        r.add(s);
        printRow(r, peer);
        pooled.add(s);
    }
    if (sets.size() > 1)
        printRow(pooled, peer);
    std::printf("\nExtraction %.1f ms CPU per FP_FeatureExtract; match %.1f ms CPU per "
                "FP_ImageMatch (extraction included)\n",
                extractMs / extractions, matchMs / calls);
    if (peer)
        std::printf("libfprint: %.1f s wall for its enrolments and verifications\n", peerSeconds);
    return 0;
}
