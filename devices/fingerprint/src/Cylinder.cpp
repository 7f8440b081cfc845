/*
 * Describes each minutia by where its neighbours lie and point relative to it, and compares two
 * such descriptions. cylindersOf spreads every near neighbour over the grid cells and direction
 * sections around a minutia, saturates the sums and records which cells count. cylinderSimilarity
 * reads those values only through the valid masks and usable flags, so both functions must agree
 * on grid, radius and cell numbering.
 */
#include "Cylinder.h"

#include "Filters.h"
#include "MinutiaHull.h"

#include <algorithm>
#include <cmath>

namespace fpsim {

namespace {

constexpr float kRadius = 70.0f;             // cylinder radius, pixels
constexpr float kSigmaS = 28.0f / 3.0f;      // spatial spread of a neighbour
constexpr float kSigmaD = 2.0f * kPi / 9.0f; // directional spread
constexpr float kHullMargin = 50.0f;         // cells this far outside the minutiae hull count
// An empty cell gives 1 / (1 + e^4), about 0.02, and a sum of 0.02 gives about 0.98, so further
// neighbours hardly change a cell.
constexpr float kMu = 0.01f, kTau = 400.0f;  // sigmoid that saturates a cell
constexpr int kMinNeighbours = 2;            // fewer: the cylinder says nothing
constexpr float kMinValidShare = 0.75f;      // of the cells within the radius
constexpr float kMinCommonShare = 0.6f;      // cells valid in both, to compare two
constexpr int kN = Cylinders::kCells;
constexpr int kD = Cylinders::kSections;

// Share of a Gaussian of spread kSigmaD, centred at `d`, that falls in direction section k
// (approximated by its density at the section's centre times the section's width).
float sectionWeight(float d, int k) {
    // Six sections of 60 degrees have centres at -150, -90, -30, 30, 90 and 150. For d = 0 the two
    // middle sections get about 0.45 each.
    const float width = 2.0f * kPi / float(kD);
    const float centre = -kPi + (float(k) + 0.5f) * width;
    float diff = std::fabs(d - centre);
    // Directions wrap round: 170 and -150 degrees are 40 apart, not 320.
    if (diff > kPi)
        diff = 2.0f * kPi - diff;
    return width * std::exp(-diff * diff / (2.0f * kSigmaD * kSigmaD)) /
           (kSigmaD * std::sqrt(2.0f * kPi));
}

} // namespace

Cylinders cylindersOf(const std::vector<Minutia> &ms) {
    Cylinders c;
    const std::size_t n = ms.size();
    c.values.assign(n * Cylinders::kSize, 0.0f);
    // Zero is the final state of a minutia skipped below for lack of neighbours, so it is never
    // compared.
    c.valid.assign(n, 0);
    c.usable.assign(n, 0);
    const std::vector<HullPoint> h = convexHull(ms);
    const float cell = 2.0f * kRadius / float(kN);
    const float reach = 3.0f * kSigmaS;
    const float gaussNorm = 1.0f / (kSigmaS * std::sqrt(2.0f * kPi));
    int cellsInRadius = 0;
    // With cells of 17.5 px, 52 of the 64 centres lie within the radius.
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j) {
            const float u = (float(i) - (kN - 1) / 2.0f) * cell;
            const float v = (float(j) - (kN - 1) / 2.0f) * cell;
            cellsInRadius += u * u + v * v <= kRadius * kRadius;
        }
    struct Nb {
        float x, y;
        float dir[kD];
    };
    std::vector<Nb> nbs;
    for (std::size_t m = 0; m < n; ++m) {
        const Minutia &a = ms[m];
        const float ca = std::cos(a.angle), sa = std::sin(a.angle);
        nbs.clear();
        for (std::size_t o = 0; o < n; ++o) {
            if (o == m)
                continue;
            const float dx = ms[o].x - a.x, dy = ms[o].y - a.y;
            // A neighbour beyond 70 + 28 px is out of reach of every cell centre.
            if (dx * dx + dy * dy > (kRadius + reach) * (kRadius + reach))
                continue;
            Nb nb;
            nb.x = ms[o].x;
            nb.y = ms[o].y;
            // In [-pi, pi]; a direction that is no number stays none (and a cell no number
            // makes no similarity) rather than looping.
            const float d = std::remainder(ms[o].angle - a.angle, 2.0f * kPi);
            // The direction part depends on the pair alone, so it is worked out once here and not
            // again for each cell.
            for (int k = 0; k < kD; ++k)
                nb.dir[k] = sectionWeight(d, k);
            nbs.push_back(nb);
        }
        if (int(nbs.size()) < kMinNeighbours)
            continue;
        std::uint64_t valid = 0;
        int validCount = 0;
        float *out = &c.values[m * Cylinders::kSize];
        for (int i = 0; i < kN; ++i)
            for (int j = 0; j < kN; ++j) {
                const float u = (float(i) - (kN - 1) / 2.0f) * cell;
                const float v = (float(j) - (kN - 1) / 2.0f) * cell;
                if (u * u + v * v > kRadius * kRadius)
                    continue;
                // Turns the cell's offset by the minutia's angle into image coordinates; this
                // makes the cylinder independent of the finger's rotation.
                const float px = a.x + ca * u - sa * v, py = a.y + sa * u + ca * v;
                if (!nearHull(h, px, py, kHullMargin))
                    continue;
                const int idx = i * kN + j;
                // One bit per cell: the 8 x 8 grid fills the 64-bit mask exactly, so a finer grid
                // would need a wider one.
                valid |= std::uint64_t(1) << idx;
                ++validCount;
                float sum[kD] = {};
                for (const Nb &nb : nbs) {
                    const float dx = nb.x - px, dy = nb.y - py;
                    const float d2 = dx * dx + dy * dy;
                    if (d2 > reach * reach)
                        continue;
                    const float s = gaussNorm * std::exp(-d2 / (2.0f * kSigmaS * kSigmaS));
                    for (int k = 0; k < kD; ++k)
                        sum[k] += s * nb.dir[k];
                }
                for (int k = 0; k < kD; ++k)
                    out[idx * kD + k] = 1.0f / (1.0f + std::exp(-kTau * (sum[k] - kMu)));
            }
        c.valid[m] = valid;
        // At least 39 of the 52 cells must be valid.
        c.usable[m] = validCount >= int(kMinValidShare * float(cellsInRadius) + 0.5f);
    }
    return c;
}

// One minus the distance between the two value vectors over the sum of their lengths. Single
// values 0.9 and 0.3 would give 1 - 0.6 / 1.2 = 0.5. The indices are not checked against the sets'
// sizes.
float cylinderSimilarity(const Cylinders &a, std::size_t i, const Cylinders &b, std::size_t j) {
    if (!a.usable[i] || !b.usable[j])
        return 0.0f;
    const std::uint64_t common = a.valid[i] & b.valid[j];
    // Counted once, by the same rule as in cylindersOf; the two must change together.
    static const int cellsInRadius = [] {
        int n = 0;
        const float cell = 2.0f * kRadius / float(kN);
        for (int x = 0; x < kN; ++x)
            for (int y = 0; y < kN; ++y) {
                const float u = (float(x) - (kN - 1) / 2.0f) * cell;
                const float v = (float(y) - (kN - 1) / 2.0f) * cell;
                n += u * u + v * v <= kRadius * kRadius;
            }
        return n;
    }();
    int count = 0;
    // Each round clears the lowest set bit, so count becomes the number of shared cells; 31 are
    // needed.
    for (std::uint64_t bits = common; bits; bits &= bits - 1)
        ++count;
    if (count < int(kMinCommonShare * float(cellsInRadius) + 0.5f))
        return 0.0f;
    const float *va = &a.values[i * Cylinders::kSize];
    const float *vb = &b.values[j * Cylinders::kSize];
    float na = 0.0f, nb = 0.0f, nd = 0.0f;
    for (std::uint64_t bits = common; bits; bits &= bits - 1) {
        // The bit's position is the cell index i * kN + j used when the values were stored. The
        // loop condition keeps bits nonzero, without which the builtin's result is undefined.
        const int idx = __builtin_ctzll(bits);
        for (int k = 0; k < kD; ++k) {
            const float x = va[idx * kD + k], y = vb[idx * kD + k];
            na += x * x;
            nb += y * y;
            nd += (x - y) * (x - y);
        }
    }
    const float denom = std::sqrt(na) + std::sqrt(nb);
    if (denom <= 0.0f)
        return 0.0f;
    // The order of arguments matters: std::max returns its first when the second is not a number,
    // so such values end as 0.
    return std::max(0.0f, 1.0f - std::sqrt(nd) / denom);
}

} // namespace fpsim
