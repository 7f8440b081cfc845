// Evaluation of the fingerprint algorithm library on a folder of real prints, as the station
// uses it: every image is cut or padded to the station's 256 x 360 frame around its centre,
// every impression is enrolled with FP_FeatureExtract, and images are compared with
// templates through FP_ImageMatch (the library is loaded by name, like the station does).
//
//   fpsim-eval DIR [--library PATH] [--peer | --no-peer] [--dump FILE] [--quiet]
//
// DIR holds images named <finger>_<impression>.<ext> (PNG, TIFF or PGM, 8-bit grey or
// colour, any size up to 4096 x 4096). FVC protocol:
//   genuine   each impression's image against the template of every other impression of
//             the same finger;
//   impostor  each image against the template of the first impression of every other
//             finger.
// Prints both score distributions, FNMR and FMR at the station's threshold 0.68, FMR100,
// FMR1000, FNMR at FMR 0, the EER, and the processor time of one extraction and of one
// FP_ImageMatch call. With the libfprint peer built in (and not --no-peer), the same pairs
// also go through libfprint's virtual image device and its own match decision.
#include "FprintPeer.h"
#include "PrintFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

constexpr float kThreshold = 0.68f; // the station passes a score above this
constexpr int kTemplateSize = 512;

using BeginFn = int (*)();
using ExtractFn = int (*)(unsigned char, unsigned char, const unsigned char *, unsigned char *);
using ImageMatchFn = int (*)(const unsigned char *, const unsigned char *, float *);
using QualityFn = int (*)(const unsigned char *, unsigned char *);

struct Library {
    void *handle = nullptr;
    BeginFn begin = nullptr;
    BeginFn end = nullptr;
    ExtractFn extract = nullptr;
    ImageMatchFn imageMatch = nullptr;
    QualityFn quality = nullptr;
};

bool loadLibrary(const std::string &path, Library &lib) {
    lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) {
        std::fprintf(stderr, "fpsim-eval: cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    lib.begin = reinterpret_cast<BeginFn>(dlsym(lib.handle, "FP_Begin"));
    lib.end = reinterpret_cast<BeginFn>(dlsym(lib.handle, "FP_End"));
    lib.extract = reinterpret_cast<ExtractFn>(dlsym(lib.handle, "FP_FeatureExtract"));
    lib.imageMatch = reinterpret_cast<ImageMatchFn>(dlsym(lib.handle, "FP_ImageMatch"));
    lib.quality = reinterpret_cast<QualityFn>(dlsym(lib.handle, "FP_GetQualityScore"));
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

void usage() {
    std::fprintf(stderr, "usage: fpsim-eval DIR [--library PATH] [--peer | --no-peer] "
                         "[--dump FILE] [--quiet]\n");
}

} // namespace

int main(int argc, char **argv) {
    std::string dir, library = FPSIM_EVAL_LIBRARY, dump;
    bool peer = fpeval::peerAvailable(), quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool v = i + 1 < argc;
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
        else if (!a.empty() && a[0] != '-' && dir.empty())
            dir = a;
        else {
            usage();
            return 2;
        }
    }
    if (dir.empty()) {
        usage();
        return 2;
    }
    if (peer && !fpeval::peerAvailable()) {
        std::fprintf(stderr, "fpsim-eval: built without libfprint; no peer\n");
        return 2;
    }

    std::string error;
    std::vector<fpeval::Print> prints;
    if (!fpeval::loadPrintFolder(dir, prints, error)) {
        std::fprintf(stderr, "fpsim-eval: %s\n", error.c_str());
        return 1;
    }
    const std::vector<fpeval::Pair> genuinePairs = fpeval::genuinePairs(prints);
    const std::vector<fpeval::Pair> impostorPairs = fpeval::impostorPairs(prints);
    if (genuinePairs.empty() || impostorPairs.empty()) {
        std::fprintf(stderr, "fpsim-eval: %s needs two impressions of at least two fingers\n",
                     dir.c_str());
        return 1;
    }

    Library lib;
    if (!loadLibrary(library, lib))
        return 1;
    if (lib.begin() != 1) {
        std::fprintf(stderr, "fpsim-eval: FP_Begin failed\n");
        return 1;
    }
    std::printf("fpsim-eval: %zu images in %s, %zu genuine and %zu impostor comparisons\n",
                prints.size(), dir.c_str(), genuinePairs.size(), impostorPairs.size());
    std::printf("library %s\n", library.c_str());

    std::vector<std::vector<unsigned char>> templates(prints.size());
    std::vector<int> qualities(prints.size());
    double extractMs = 0.0;
    int failedEnrol = 0;
    for (std::size_t i = 0; i < prints.size(); ++i) {
        templates[i].assign(kTemplateSize, 0);
        unsigned char q = 0;
        lib.quality(prints[i].image.data(), &q);
        qualities[i] = q;
        const double t0 = cpuMs();
        const int rc = lib.extract(0, 0, prints[i].image.data(), templates[i].data());
        extractMs += cpuMs() - t0;
        failedEnrol += rc != 1;
    }
    auto score = [&](const fpeval::Pair &p, double &ms) {
        float s = 0.0f;
        const double t0 = cpuMs();
        lib.imageMatch(prints[p.probe].image.data(), templates[p.gallery].data(), &s);
        ms += cpuMs() - t0;
        return s;
    };
    double matchMs = 0.0;
    Rates ours;
    std::vector<float> genuineRaw, impostorRaw;
    for (const fpeval::Pair &p : genuinePairs)
        genuineRaw.push_back(score(p, matchMs));
    for (const fpeval::Pair &p : impostorPairs)
        impostorRaw.push_back(score(p, matchMs));
    lib.end();
    ours.genuine = genuineRaw;
    ours.impostor = impostorRaw;
    std::sort(ours.genuine.begin(), ours.genuine.end());
    std::sort(ours.impostor.begin(), ours.impostor.end());
    const double calls = double(genuinePairs.size() + impostorPairs.size());

    if (!dump.empty()) {
        if (FILE *f = std::fopen(dump.c_str(), "w")) {
            for (std::size_t k = 0; k < genuinePairs.size(); ++k)
                std::fprintf(f, "G %.4f %s %s\n", double(genuineRaw[k]),
                             prints[genuinePairs[k].probe].name.c_str(),
                             prints[genuinePairs[k].gallery].name.c_str());
            for (std::size_t k = 0; k < impostorPairs.size(); ++k)
                std::fprintf(f, "I %.4f %s %s\n", double(impostorRaw[k]),
                             prints[impostorPairs[k].probe].name.c_str(),
                             prints[impostorPairs[k].gallery].name.c_str());
            std::fclose(f);
        }
    }

    if (!quiet) {
        histogram("Genuine scores", ours.genuine);
        histogram("Impostor scores", ours.impostor);
        std::printf("\nQuality of the images:");
        for (std::size_t i = 0; i < prints.size(); ++i)
            std::printf("%s %s %d", i % 8 ? "" : "\n ", prints[i].name.c_str(), qualities[i]);
        std::printf("\n");
    }
    float eerAt = 0.0f;
    const double eer = ours.eer(eerAt);
    std::printf("\nOurs (FP_FeatureExtract + FP_ImageMatch)\n");
    std::printf("  EER                 %.2f %% (at threshold %.3f)\n", 100.0 * eer, double(eerAt));
    std::printf("  FNMR at 0.68        %.2f %% (%zu genuine)\n", 100.0 * ours.fnmrAt(kThreshold),
                ours.genuine.size());
    std::printf("  FMR  at 0.68        %.2f %% (%zu impostor; highest impostor %.3f)\n",
                100.0 * ours.fmrAt(kThreshold), ours.impostor.size(), double(ours.impostor.back()));
    std::printf("  FMR100              %.2f %%\n", 100.0 * ours.fnmrAtFmr(0.01));
    std::printf("  FMR1000             %.2f %%\n", 100.0 * ours.fnmrAtFmr(0.001));
    std::printf("  FNMR at FMR 0       %.2f %%\n", 100.0 * ours.fnmrAtFmr(0.0));
    std::printf("  Failed enrolments   %d of %zu\n", failedEnrol, prints.size());
    std::printf("  Extraction          %.1f ms CPU per FP_FeatureExtract\n",
                extractMs / double(prints.size()));
    std::printf("  Match               %.1f ms CPU per FP_ImageMatch (extraction included)\n",
                matchMs / calls);

    if (peer) {
        fpeval::PeerResult r;
        if (!fpeval::runPeer(prints, genuinePairs, impostorPairs, r, error)) {
            std::fprintf(stderr, "fpsim-eval: libfprint peer: %s\n", error.c_str());
            return 1;
        }
        const auto count = [](const std::vector<bool> &v, bool x) {
            return double(std::count(v.begin(), v.end(), x));
        };
        std::printf("\nlibfprint %s (virtual_image device, NBIS matcher at its own threshold)\n",
                    r.version.c_str());
        std::printf("  FNMR                %.2f %% (%zu genuine)\n",
                    100.0 * count(r.genuine, false) / double(r.genuine.size()), r.genuine.size());
        std::printf("  FMR                 %.2f %% (%zu impostor)\n",
                    100.0 * count(r.impostor, true) / double(r.impostor.size()), r.impostor.size());
        std::printf("  Failed enrolments   %d of %zu\n", r.failedEnrolments, prints.size());
        std::printf("  Time                %.1f s wall for enrolments and verifications\n",
                    r.seconds);
    }
    return 0;
}
