// Why comparisons on real prints score what they score: the same pairs as fpsim-eval (FVC
// protocol within each folder), run in-process on the fpsim library this tool is built with,
// one line per comparison with the matcher's whole account of it. fpsim-eval judges the
// shipped library through its C interface; this is for finding out why, and for trying a
// change to the scoring on the printed figures before rebuilding.
//
//   fpsim-detail DIR... [--threads T] [--scale F] [--crop W H]
//
// Lines (space-separated, one per comparison, genuine first within each set):
//   G|I score raw paired weight probeOverlap galleryOverlap fieldSamples fieldAgreement
//       ridgeChecks ridgeExact ridgeClose set probe gallery probeGrade galleryGrade
//       probeMinutiae galleryMinutiae secondaryPairs
// (paired counts the clean pairs, weight all of them, secondaryPairs those with what either
// side's clean-up took away)
// The gallery is what a template carries (encoded and decoded again), the probe what the
// image yields, as in FP_ImageMatch.
#include "PrintFolder.h"

#include <fpsim/fpsim.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Enrolled {
    fpsim::Features features;              // as a probe
    std::vector<fpsim::Minutia> template_; // as a gallery
    std::vector<fpsim::Minutia> secondary; // what the template carries of the clean-up's leftovers
    int grade = 0;
};

// Runs `work(k)` for k in [0, n) on `threads` threads.
template <typename Work>
void inParallel(std::size_t n, int threads, Work work) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t k; (k = next++) < n;)
                work(k);
        });
    for (std::thread &t : pool)
        t.join();
}

bool detailSet(const std::string &dir, int threads, const fpeval::LoadOptions &load) {
    std::vector<fpeval::Print> prints;
    std::string error;
    if (!fpeval::loadPrintFolder(dir, prints, error, load)) {
        std::fprintf(stderr, "fpsim-detail: %s\n", error.c_str());
        return false;
    }
    std::vector<Enrolled> enrolled(prints.size());
    inParallel(prints.size(), threads, [&](std::size_t i) {
        Enrolled &e = enrolled[i];
        e.features = fpsim::extractFeatures(prints[i].image.data());
        e.grade = fpsim::qualityScore(prints[i].image.data(), e.features);
        std::uint8_t tmpl[fpsim::kTemplateSize];
        if (fpsim::makeTemplate(prints[i].image.data(), 1, tmpl))
            fpsim::decodeTemplate(tmpl, e.template_, e.secondary);
    });
    const std::string set = fpeval::setNameOf(dir);
    for (const char kind : {'G', 'I'}) {
        const std::vector<fpeval::Pair> pairs =
            kind == 'G' ? fpeval::genuinePairs(prints) : fpeval::impostorPairs(prints);
        std::vector<fpsim::MatchDetail> details(pairs.size());
        inParallel(pairs.size(), threads, [&](std::size_t k) {
            const Enrolled &g = enrolled[pairs[k].gallery];
            details[k] = fpsim::matchFeaturesDetail(enrolled[pairs[k].probe].features, g.template_,
                                                    g.secondary);
        });
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const fpsim::MatchDetail &d = details[k];
            const Enrolled &p = enrolled[pairs[k].probe], &g = enrolled[pairs[k].gallery];
            std::printf(
                "%c %.6f %.6g %d %.2f %.1f %.1f %d %.3f %d %d %d %s %s %s %d %d %zu %zu %d\n", kind,
                double(d.score), double(d.raw), d.paired, double(d.weight), double(d.probeOverlap),
                double(d.galleryOverlap), d.fieldSamples, double(d.fieldAgreement), d.ridgeChecks,
                d.ridgeExact, d.ridgeClose, set.c_str(), prints[pairs[k].probe].name.c_str(),
                prints[pairs[k].gallery].name.c_str(), p.grade, g.grade, p.features.minutiae.size(),
                g.template_.size(), d.secondaryPairs);
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> dirs;
    int threads = 2;
    fpeval::LoadOptions load;
    const auto usage = [] {
        std::fprintf(stderr, "usage: fpsim-detail DIR... [--threads T] %s\n",
                     fpeval::kLoadOptionsUsage);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string why;
        const fpeval::OptionParse parsed = fpeval::parseLoadOption(argc, argv, i, load, why);
        if (parsed == fpeval::OptionParse::Bad) {
            std::fprintf(stderr, "fpsim-detail: %s\n", why.c_str());
            usage();
            return 2;
        }
        if (parsed == fpeval::OptionParse::Taken)
            continue;
        if (a == "--threads" && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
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
    for (const std::string &dir : dirs)
        if (!detailSet(dir, threads, load))
            return 1;
    return 0;
}
