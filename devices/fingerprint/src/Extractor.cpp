// Minutiae extraction: local normalisation, gradient orientation field (widened where the
// ridges are broken up), block segmentation,
// ridge period per block measured from the image, oriented Gabor enhancement tuned to both,
// binarisation, thinning, crossing numbers, then the usual clean-up of false minutiae
// (border, spurs, short ridges, bridges, broken ridges, clusters).
#include "fpsim/Extractor.h"

#include "Filters.h"
#include "RidgeCount.h"
#include "Skeleton.h"
#include "fpsim/Image.h"
#include "fpsim/Template.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace fpsim {

namespace {

constexpr int W = kImageWidth;
constexpr int H = kImageHeight;
constexpr int kBlock = 8;
constexpr int kBlockCols = W / kBlock;
constexpr int kBlockRows = H / kBlock;
constexpr float kMinContrast = 9.0f; // grey standard deviation of a finger block
// Orientation certainty of a finger block: at 0.3 the mask cut away much of faint and dry
// prints, whose ridges still give minutiae, and at 0.2 still parts of grainy ones (the wide
// window gives their blocks a direction all the same).
constexpr float kMinCoherence = 0.15f;
// Where the gradients of the usual window disagree (ridges broken into dots by dry skin or
// pores, or noise between faint ridges), the ridge direction is taken from the tensor
// smoothed again over a window about twice as wide: more ridges vote, and the enhancement
// then joins the dots along the ridge instead of across it.
constexpr float kWideFieldBelow = 0.6f; // coherence under which the wide window decides
constexpr int kWideFieldRadius = 8;
// Minutiae nearer the finger's edge than this are dropped: the ridges end there at the edge, not
// in the skin. Those a little further in are kept with a low quality, which the matcher counts
// at less: at 10 px, the small common areas of real prints lost minutiae they pair on.
constexpr int kBorderMargin = 6;
// Ridge periods the enhancement is tuned for (pixels at 500 dpi: 6 is a child's or a
// woman's narrow ridges, 14 a wide-ridged thumb); a block whose period cannot be measured
// takes its neighbours'.
constexpr float kMinPeriod = 6.0f;
constexpr float kMaxPeriod = 14.0f;
constexpr float kPeriodStep = 0.5f;
constexpr int kPeriodBanks = int((kMaxPeriod - kMinPeriod) / kPeriodStep) + 1;
constexpr float kDefaultPeriod = 9.0f;
constexpr int kTraceSteps = 10; // ridge walk that gives a minutia its direction
// An ending joined to a fork or to another ending within this many skeleton steps is a spur or
// a short ridge and goes with its partner. At 14 it also took true short branches: 10 keeps
// more genuine pairs on every shared set of real prints.
constexpr int kSpurSteps = 10;
constexpr int kBridgeSteps = 12;
constexpr float kBrokenRidgeDistance = 16.0f;
constexpr float kClusterDistance = 6.0f;

struct Fields {
    std::vector<float> normalised;
    std::vector<float> ridgeAngle; // radians modulo pi
    std::vector<float> coherence;
    std::vector<float> contrast;
    std::vector<float> period; // per block, pixels
};

// Buffers of one extraction, kept per thread so that repeated extractions do not allocate.
struct Workspace {
    Fields f;
    std::vector<float> g, mean, sq, gx, gy, gxx, gyy, gxy, wxx, wyy, wxy, scratch, dist, padded;
    std::vector<int> candidateAt = std::vector<int>(kImageSize, -1);
};

void analyse(const std::uint8_t *image, Workspace &ws) {
    Fields &f = ws.f;
    ws.g.assign(image, image + kImageSize);
    const std::vector<float> &g = ws.g;
    ws.mean = g;
    ws.sq.resize(kImageSize);
    for (std::size_t i = 0; i < kImageSize; ++i)
        ws.sq[i] = g[i] * g[i];
    boxFilter(ws.mean, W, H, 8, ws.scratch);
    boxFilter(ws.sq, W, H, 8, ws.scratch);
    f.contrast.resize(kImageSize);
    f.normalised.resize(kImageSize);
    for (std::size_t i = 0; i < kImageSize; ++i) {
        f.contrast[i] = std::sqrt(std::max(0.0f, ws.sq[i] - ws.mean[i] * ws.mean[i]));
        f.normalised[i] = (g[i] - ws.mean[i]) / std::max(f.contrast[i], 4.0f);
    }
    sobel(g, W, H, ws.gx, ws.gy);
    ws.gxx.resize(kImageSize);
    ws.gyy.resize(kImageSize);
    ws.gxy.resize(kImageSize);
    for (std::size_t i = 0; i < kImageSize; ++i) {
        ws.gxx[i] = ws.gx[i] * ws.gx[i];
        ws.gyy[i] = ws.gy[i] * ws.gy[i];
        ws.gxy[i] = ws.gx[i] * ws.gy[i];
    }
    for (auto *t : {&ws.gxx, &ws.gyy, &ws.gxy}) {
        boxFilter(*t, W, H, 7, ws.scratch);
        boxFilter(*t, W, H, 7, ws.scratch);
    }
    ws.wxx = ws.gxx;
    ws.wyy = ws.gyy;
    ws.wxy = ws.gxy;
    for (auto *t : {&ws.wxx, &ws.wyy, &ws.wxy}) {
        boxFilter(*t, W, H, kWideFieldRadius, ws.scratch);
        boxFilter(*t, W, H, kWideFieldRadius, ws.scratch);
    }
    f.ridgeAngle.resize(kImageSize);
    f.coherence.resize(kImageSize);
    for (std::size_t i = 0; i < kImageSize; ++i) {
        const float d = ws.gxx[i] - ws.gyy[i];
        const float energy = ws.gxx[i] + ws.gyy[i];
        f.ridgeAngle[i] = 0.5f * std::atan2(2.0f * ws.gxy[i], d) + 0.5f * kPi;
        f.coherence[i] =
            energy > 1e-3f ? std::sqrt(d * d + 4.0f * ws.gxy[i] * ws.gxy[i]) / energy : 0.0f;
        if (f.coherence[i] < kWideFieldBelow)
            f.ridgeAngle[i] =
                0.5f * std::atan2(2.0f * ws.wxy[i], ws.wxx[i] - ws.wyy[i]) + 0.5f * kPi;
    }
}

// Finger area: blocks with contrast and a clear orientation, closed, holes filled, the
// largest piece kept. Returns each pixel's distance (chamfer) to the nearest non-finger pixel
// or the image border; 0 outside the finger.
void segment(Workspace &ws) {
    const Fields &f = ws.f;
    std::vector<std::uint8_t> blocks(kBlockCols * kBlockRows);
    for (int by = 0; by < kBlockRows; ++by)
        for (int bx = 0; bx < kBlockCols; ++bx) {
            const std::size_t c =
                std::size_t(by * kBlock + kBlock / 2) * W + bx * kBlock + kBlock / 2;
            blocks[by * kBlockCols + bx] =
                f.contrast[c] >= kMinContrast && f.coherence[c] >= kMinCoherence;
        }
    auto morph = [&](bool dilate) {
        std::vector<std::uint8_t> out(blocks.size());
        for (int by = 0; by < kBlockRows; ++by)
            for (int bx = 0; bx < kBlockCols; ++bx) {
                bool any = false, all = true;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = bx + dx, y = by + dy;
                        const bool v = x >= 0 && y >= 0 && x < kBlockCols && y < kBlockRows &&
                                       blocks[y * kBlockCols + x];
                        any = any || v;
                        all = all && v;
                    }
                out[by * kBlockCols + bx] = dilate ? any : all;
            }
        blocks.swap(out);
    };
    morph(true);
    morph(false);
    morph(false);
    morph(true);
    // Largest piece.
    std::vector<int> label(blocks.size(), 0), stack;
    int best = 0, bestSize = 0, next = 0;
    for (std::size_t s = 0; s < blocks.size(); ++s) {
        if (!blocks[s] || label[s])
            continue;
        ++next;
        int size = 0;
        stack.assign(1, int(s));
        label[s] = next;
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            ++size;
            const int cx = c % kBlockCols, cy = c / kBlockCols;
            const int nb[4][2] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
            for (const auto &n : nb)
                if (n[0] >= 0 && n[1] >= 0 && n[0] < kBlockCols && n[1] < kBlockRows) {
                    const int k = n[1] * kBlockCols + n[0];
                    if (blocks[k] && !label[k]) {
                        label[k] = next;
                        stack.push_back(k);
                    }
                }
        }
        if (size > bestSize) {
            bestSize = size;
            best = next;
        }
    }
    // Holes: background not reachable from the image border.
    std::vector<std::uint8_t> outside(blocks.size(), 0);
    stack.clear();
    for (std::size_t s = 0; s < blocks.size(); ++s) {
        const int cx = int(s) % kBlockCols, cy = int(s) / kBlockCols;
        const bool border = cx == 0 || cy == 0 || cx == kBlockCols - 1 || cy == kBlockRows - 1;
        if (border && label[s] != best) {
            outside[s] = 1;
            stack.push_back(int(s));
        }
    }
    while (!stack.empty()) {
        const int c = stack.back();
        stack.pop_back();
        const int cx = c % kBlockCols, cy = c / kBlockCols;
        const int nb[4][2] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
        for (const auto &n : nb)
            if (n[0] >= 0 && n[1] >= 0 && n[0] < kBlockCols && n[1] < kBlockRows) {
                const int k = n[1] * kBlockCols + n[0];
                if (label[k] != best && !outside[k]) {
                    outside[k] = 1;
                    stack.push_back(k);
                }
            }
    }
    std::vector<float> &dist = ws.dist;
    dist.resize(kImageSize);
    const float far = 1e6f;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool in = best != 0 && !outside[(y / kBlock) * kBlockCols + x / kBlock];
            dist[std::size_t(y) * W + x] = in ? far : 0.0f;
        }
    // Two-pass chamfer distance; the image border counts as background.
    auto at = [&](int x, int y) {
        return (x < 0 || y < 0 || x >= W || y >= H) ? 0.0f : dist[std::size_t(y) * W + x];
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float &d = dist[std::size_t(y) * W + x];
            d = std::min({d, at(x - 1, y) + 1.0f, at(x, y - 1) + 1.0f, at(x - 1, y - 1) + 1.414f,
                          at(x + 1, y - 1) + 1.414f});
        }
    for (int y = H - 1; y >= 0; --y)
        for (int x = W - 1; x >= 0; --x) {
            float &d = dist[std::size_t(y) * W + x];
            d = std::min({d, at(x + 1, y) + 1.0f, at(x, y + 1) + 1.0f, at(x + 1, y + 1) + 1.414f,
                          at(x - 1, y + 1) + 1.414f});
        }
}

// Ridge period of every block, from the image: the grey values of a window oriented along the
// ridges are summed along them into a signature across the ridges, whose peaks are one period
// apart (Hong, Wan and Jain). Blocks without a clean signature take the mean of measured
// neighbours; the field is then smoothed.
// The mean of the measured periods (those above 0) of the blocks within `radius` blocks of
// (bx, by); 0 when none of them was measured.
float measuredMean(const std::vector<float> &period, int bx, int by, int radius) {
    float sum = 0.0f;
    int n = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int x = bx + dx, y = by + dy;
            if (x < 0 || y < 0 || x >= kBlockCols || y >= kBlockRows)
                continue;
            const float v = period[std::size_t(y) * kBlockCols + x];
            if (v > 0.0f) {
                sum += v;
                ++n;
            }
        }
    return n > 0 ? sum / float(n) : 0.0f;
}

void estimatePeriods(Workspace &ws) {
    Fields &f = ws.f;
    constexpr int kAcross = 16; // half length of the signature
    constexpr int kAlong = 8;   // half width of the window along the ridges
    std::vector<float> &period = f.period;
    period.assign(std::size_t(kBlockCols) * kBlockRows, 0.0f);
    float signature[2 * kAcross];
    for (int by = 0; by < kBlockRows; ++by)
        for (int bx = 0; bx < kBlockCols; ++bx) {
            const int cx = bx * kBlock + kBlock / 2, cy = by * kBlock + kBlock / 2;
            const std::size_t c = std::size_t(cy) * W + cx;
            if (ws.dist[c] <= 0.0f)
                continue;
            const float a = f.ridgeAngle[c];
            const float ux = std::cos(a), uy = std::sin(a); // along the ridge
            const float nx = -uy, ny = ux;                  // across
            bool inside = true;
            for (int k = -kAcross; k < kAcross && inside; ++k) {
                float sum = 0.0f;
                for (int t = -kAlong; t < kAlong; ++t) {
                    const int x = int(std::lround(cx + k * nx + t * ux));
                    const int y = int(std::lround(cy + k * ny + t * uy));
                    if (x < 0 || y < 0 || x >= W || y >= H) {
                        inside = false;
                        break;
                    }
                    sum += f.normalised[std::size_t(y) * W + x];
                }
                signature[k + kAcross] = sum;
            }
            if (!inside)
                continue;
            // Peaks of the lightly smoothed signature (valleys: the ridges are dark).
            float smooth[2 * kAcross];
            for (int k = 0; k < 2 * kAcross; ++k)
                smooth[k] = signature[std::max(k - 1, 0)] + 2.0f * signature[k] +
                            signature[std::min(k + 1, 2 * kAcross - 1)];
            int first = -1, last = -1, peaks = 0;
            float high = 0.0f, low = 0.0f;
            for (int k = 1; k < 2 * kAcross - 1; ++k) {
                high = std::max(high, smooth[k]);
                low = std::min(low, smooth[k]);
                if (smooth[k] > smooth[k - 1] && smooth[k] >= smooth[k + 1] && smooth[k] > 0.0f) {
                    if (first < 0)
                        first = k;
                    last = k;
                    ++peaks;
                }
            }
            if (peaks < 2 || high - low < 4.0f * kAlong * 0.5f)
                continue;
            const float p = float(last - first) / float(peaks - 1);
            if (p >= kMinPeriod - 1.0f && p <= kMaxPeriod + 1.0f)
                period[std::size_t(by) * kBlockCols + bx] = std::clamp(p, kMinPeriod, kMaxPeriod);
        }
    // Fill the unmeasured blocks from measured neighbours, widening ring by ring.
    std::vector<float> next;
    for (int round = 0; round < 8; ++round) {
        next = period;
        bool missing = false;
        for (int by = 0; by < kBlockRows; ++by)
            for (int bx = 0; bx < kBlockCols; ++bx) {
                if (period[std::size_t(by) * kBlockCols + bx] > 0.0f)
                    continue;
                const float mean = measuredMean(period, bx, by, 1);
                if (mean > 0.0f)
                    next[std::size_t(by) * kBlockCols + bx] = mean;
                else
                    missing = true;
            }
        period.swap(next);
        if (!missing)
            break;
    }
    // Smooth over 5 x 5 blocks; what is still unknown takes the usual period.
    next = period;
    for (int by = 0; by < kBlockRows; ++by)
        for (int bx = 0; bx < kBlockCols; ++bx) {
            const float mean = measuredMean(period, bx, by, 2);
            next[std::size_t(by) * kBlockCols + bx] = mean > 0.0f ? mean : kDefaultPeriod;
        }
    period.swap(next);
}

// Gabor banks for every period step: sigmas grow with the period, so wide ridges are
// smoothed over as many ridges as narrow ones.
const std::vector<GaborBank> &gaborBanks() {
    static const std::vector<GaborBank> banks = [] {
        std::vector<GaborBank> b;
        for (int i = 0; i < kPeriodBanks; ++i) {
            const float p = kMinPeriod + kPeriodStep * float(i);
            b.emplace_back(16, p, std::clamp(0.33f * p, 2.0f, 4.0f),
                           std::clamp(0.6f * p, 4.0f, 6.0f), 7);
        }
        return b;
    }();
    return banks;
}

// Ridge pixels: the normalised image filtered with the Gabor kernel of the local ridge
// direction; dark ridges give a negative response.
std::vector<std::uint8_t> binarise(Workspace &ws) {
    const Fields &f = ws.f;
    const std::vector<float> &dist = ws.dist;
    const std::vector<GaborBank> &banks = gaborBanks();
    const int r = banks[0].radius(), side = banks[0].side();
    const int pw = W + 2 * r;
    std::vector<float> &padded = ws.padded;
    padded.assign(std::size_t(pw) * (H + 2 * r), 0.0f);
    for (int y = 0; y < H; ++y)
        std::copy_n(&f.normalised[std::size_t(y) * W], W, &padded[std::size_t(y + r) * pw + r]);
    std::vector<std::uint8_t> ridges(kImageSize, 0);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const std::size_t i = std::size_t(y) * W + x;
            if (dist[i] <= 0.0f)
                continue;
            const float p = f.period[std::size_t(y / kBlock) * kBlockCols + x / kBlock];
            const int pb =
                std::clamp(int(std::lround((p - kMinPeriod) / kPeriodStep)), 0, kPeriodBanks - 1);
            const GaborBank &bank = banks[std::size_t(pb)];
            const float *k = bank.kernel(bank.binOf(f.ridgeAngle[i]));
            float acc = 0.0f;
            for (int ky = 0; ky < side; ++ky) {
                const float *row = &padded[std::size_t(y + ky) * pw + x];
                const float *kr = k + ky * side;
                for (int kx = 0; kx < side; ++kx)
                    acc += kr[kx] * row[kx];
            }
            ridges[i] = acc < 0.0f;
        }
    }
    return ridges;
}

struct Candidate {
    Skeleton::Point at;
    MinutiaType type;
    float angle = 0.0f;
    bool keep = true;
};

float directionOf(const Skeleton &sk, const Candidate &c) {
    const std::vector<Skeleton::Point> arms = sk.arms(c.at.x, c.at.y);
    std::vector<float> dirs;
    for (const Skeleton::Point &a : arms) {
        const Skeleton::Walk w = sk.walk(c.at, a, kTraceSteps);
        dirs.push_back(std::atan2(float(w.end.y - c.at.y), float(w.end.x - c.at.x)));
    }
    if (dirs.empty())
        return 0.0f;
    if (c.type == MinutiaType::Ending || dirs.size() < 3)
        return wrapAngle(dirs[0] + kPi);
    // The stem is the arm farthest from the other two; the fork opens opposite to it.
    int stem = 0;
    float widest = -1.0f;
    for (int i = 0; i < 3; ++i) {
        const float gap =
            std::min(angleDiff(dirs[i], dirs[(i + 1) % 3]), angleDiff(dirs[i], dirs[(i + 2) % 3]));
        if (gap > widest) {
            widest = gap;
            stem = i;
        }
    }
    return wrapAngle(dirs[stem] + kPi);
}

} // namespace

float Features::orientationAt(float x, float y) const {
    if (!(x >= 0.0f && y >= 0.0f && x < float(kImageWidth) && y < float(kImageHeight)) ||
        orientation.size() != std::size_t(kFieldCols) * kFieldRows)
        return -1.0f;
    return orientation[std::size_t(int(y) / kFieldBlock) * kFieldCols + int(x) / kFieldBlock];
}

std::vector<Minutia> extractMinutiae(const std::uint8_t *image) {
    return extractFeatures(image).minutiae;
}

Features extractFeatures(const std::uint8_t *image) {
    Features features;
    std::vector<Minutia> &out = features.minutiae;
    if (!image)
        return features;
    thread_local Workspace ws;
    analyse(image, ws);
    segment(ws);
    estimatePeriods(ws);
    const Fields &f = ws.f;
    const std::vector<float> &dist = ws.dist;
    features.orientation.resize(std::size_t(kFieldCols) * kFieldRows);
    features.coherence.resize(features.orientation.size());
    for (int by = 0; by < kFieldRows; ++by)
        for (int bx = 0; bx < kFieldCols; ++bx) {
            const std::size_t c = std::size_t(by * kFieldBlock + kFieldBlock / 2) * W +
                                  bx * kFieldBlock + kFieldBlock / 2;
            float a = f.ridgeAngle[c];
            if (a >= kPi)
                a -= kPi;
            features.orientation[std::size_t(by) * kFieldCols + bx] =
                dist[c] > 0.0f ? std::clamp(a, 0.0f, kPi) : -1.0f;
            features.coherence[std::size_t(by) * kFieldCols + bx] =
                dist[c] > 0.0f ? f.coherence[c] : 0.0f;
        }
    const std::vector<std::uint8_t> ridges = binarise(ws);
    const Skeleton sk(ridges, W, H);

    std::vector<Candidate> cands;
    std::vector<int> &at = ws.candidateAt;
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
            if (!sk.on(x, y) || dist[std::size_t(y) * W + x] < 4.0f)
                continue;
            const int cn = sk.crossingNumber(x, y);
            if (cn != 1 && cn != 3)
                continue;
            at[std::size_t(y) * W + x] = int(cands.size());
            cands.push_back({{x, y}, cn == 1 ? MinutiaType::Ending : MinutiaType::Bifurcation});
        }
    auto candidateAt = [&](Skeleton::Point p) { return at[std::size_t(p.y) * W + p.x]; };
    auto near = [](Skeleton::Point a, Skeleton::Point b, float d) {
        const float dx = float(a.x - b.x), dy = float(a.y - b.y);
        return dx * dx + dy * dy <= d * d;
    };

    // Spurs, short ridges and bridges, found by walking from every candidate.
    for (std::size_t i = 0; i < cands.size(); ++i) {
        Candidate &c = cands[i];
        const int limit = c.type == MinutiaType::Ending ? kSpurSteps : kBridgeSteps;
        for (const Skeleton::Point &a : sk.arms(c.at.x, c.at.y)) {
            const Skeleton::Walk w = sk.walk(c.at, a, limit);
            if (w.stop != Skeleton::Stop::Ending && w.stop != Skeleton::Stop::Fork)
                continue;
            if (c.type == MinutiaType::Bifurcation && w.stop == Skeleton::Stop::Ending)
                continue; // the spur is dropped from its ending's side
            if (near(w.end, c.at, 2.0f))
                continue; // the same fork, drawn over two pixels
            c.keep = false;
            const int other = candidateAt(w.end);
            if (other >= 0)
                cands[other].keep = false;
        }
    }
    for (const Candidate &c : cands)
        at[std::size_t(c.at.y) * W + c.at.x] = -1;
    for (Candidate &c : cands)
        c.angle = directionOf(sk, c);
    // Broken ridges: two endings facing each other across a short gap.
    for (std::size_t i = 0; i < cands.size(); ++i) {
        Candidate &a = cands[i];
        if (a.type != MinutiaType::Ending || !a.keep)
            continue;
        for (std::size_t j = i + 1; j < cands.size(); ++j) {
            Candidate &b = cands[j];
            if (b.type != MinutiaType::Ending || !b.keep || !near(a.at, b.at, kBrokenRidgeDistance))
                continue;
            const float link = std::atan2(float(b.at.y - a.at.y), float(b.at.x - a.at.x));
            if (angleDiff(a.angle, b.angle + kPi) < 0.9f && angleDiff(a.angle, link) < 0.9f) {
                a.keep = false;
                b.keep = false;
            }
        }
    }
    // Clusters: two minutiae of one type this close are noise (wet skin or pores draw a ridge's
    // end or fork twice). An ending this close to a fork is kept: on dry and grainy prints such
    // pairs repeat from one impression to the next, and on wet ones keeping them pairs no worse.
    std::vector<std::uint8_t> clustered(cands.size(), 0);
    for (std::size_t i = 0; i < cands.size(); ++i) {
        if (!cands[i].keep)
            continue;
        for (std::size_t j = i + 1; j < cands.size(); ++j)
            if (cands[j].keep && cands[j].type == cands[i].type &&
                near(cands[i].at, cands[j].at, kClusterDistance))
                clustered[i] = clustered[j] = 1;
    }
    for (std::size_t i = 0; i < cands.size(); ++i) {
        const Candidate &c = cands[i];
        const std::size_t p = std::size_t(c.at.y) * W + c.at.x;
        Minutia m;
        m.x = float(c.at.x);
        m.y = float(c.at.y);
        m.angle = c.angle;
        m.type = c.type;
        const float q = f.coherence[p] * std::min(1.0f, dist[p] / 40.0f);
        m.quality = std::uint8_t(std::clamp(std::lround(q * 63.0f), 0l, 63l));
        if (!c.keep || clustered[i] || dist[p] < float(kBorderMargin))
            features.secondary.push_back(m);
        else
            out.push_back(m);
    }
    if (out.size() > std::size_t(kMaxMinutiae)) {
        std::stable_sort(out.begin(), out.end(),
                         [](const Minutia &a, const Minutia &b) { return a.quality > b.quality; });
        out.resize(kMaxMinutiae);
    }
    // As many leftovers as a template of these minutiae holds, the most reliable first: a noisy
    // probe's hundreds of them would otherwise pair by chance with many a gallery minutia.
    std::vector<Minutia> &aside = features.secondary;
    std::stable_sort(aside.begin(), aside.end(),
                     [](const Minutia &a, const Minutia &b) { return a.quality > b.quality; });
    aside.resize(std::min(aside.size(), secondaryRoom(out.size())));
    features.ridgeMap.resize(kImageSize);
    for (std::size_t i = 0; i < kImageSize; ++i)
        features.ridgeMap[i] = dist[i] <= 0.0f ? kMapOutside : ridges[i] ? kMapRidge : kMapValley;
    measureRidgeCounts(out, features.ridgeMap, W, H);
    return features;
}

} // namespace fpsim
