#include "RidgeCount.h"

#include <algorithm>
#include <cmath>

namespace fpsim {

int ridgeCount(const std::vector<std::uint8_t> &map, int width, int height, float x0, float y0,
               float x1, float y1) {
    if (map.size() != std::size_t(width) * std::size_t(height))
        return -1;
    const float len = std::hypot(x1 - x0, y1 - y0);
    const int steps = std::max(1, int(std::ceil(len * 2.0f))); // half-pixel steps
    // Runs of equal samples; a run shorter than kMinRun samples (a pixel) is binarisation
    // noise (a hole in a ridge, a speck in a valley) and joins its neighbours.
    constexpr int kMinRun = 3;
    int count = 0;
    bool state = false, stateSeen = false; // the settled state and whether it began after the start
    bool opened = false;                   // the current settled ridge began after a settled valley
    bool current = false;
    int run = 0;
    for (int s = 0; s <= steps; ++s) {
        const float t = float(s) / float(steps);
        const float fx = x0 + (x1 - x0) * t, fy = y0 + (y1 - y0) * t;
        if (!(fx >= -0.5f && fy >= -0.5f)) // also NaN
            return -1;
        const int x = int(fx + 0.5f), y = int(fy + 0.5f); // nearest pixel, cheaper than lround
        if (x >= width || y >= height)
            return -1;
        const std::uint8_t v = map[std::size_t(y) * std::size_t(width) + std::size_t(x)];
        if (v == kMapOutside)
            return -1;
        const bool ridge = v == kMapRidge;
        if (s == 0 || ridge != current) {
            current = ridge;
            run = 0;
        }
        ++run;
        if (s == 0) {
            state = ridge;
            continue;
        }
        if (run == kMinRun && current != state) {
            // A settled change of state.
            if (current) {
                opened = stateSeen || !state;
            } else if (opened) {
                ++count;
                opened = false;
            }
            state = current;
            stateSeen = true;
        }
    }
    return count;
}

std::array<int, kRidgeNeighbours> ridgeNeighbours(const std::vector<Minutia> &set, std::size_t i) {
    std::array<int, kRidgeNeighbours> out;
    out.fill(-1);
    std::array<float, kRidgeNeighbours> dist;
    dist.fill(kRidgeNeighbourRadius * kRidgeNeighbourRadius);
    for (std::size_t j = 0; j < set.size(); ++j) {
        if (j == i)
            continue;
        const float dx = set[j].x - set[i].x, dy = set[j].y - set[i].y;
        float d = dx * dx + dy * dy;
        if (d >= dist[kRidgeNeighbours - 1] || d < 1.0f)
            continue;
        // Insertion into the sorted list; a later index with the same distance goes after.
        int k = kRidgeNeighbours - 1;
        while (k > 0 && dist[k - 1] > d) {
            dist[k] = dist[k - 1];
            out[k] = out[k - 1];
            --k;
        }
        dist[k] = d;
        out[k] = int(j);
    }
    return out;
}

void measureRidgeCounts(std::vector<Minutia> &set, const std::vector<std::uint8_t> &map, int width,
                        int height) {
    for (std::size_t i = 0; i < set.size(); ++i) {
        const std::array<int, kRidgeNeighbours> nbs = ridgeNeighbours(set, i);
        for (int k = 0; k < kRidgeNeighbours; ++k) {
            int c = -1;
            if (nbs[k] >= 0) {
                const Minutia &a = set[i], &b = set[std::size_t(nbs[k])];
                c = ridgeCount(map, width, height, a.x, a.y, b.x, b.y);
            }
            set[i].ridgeCounts[k] =
                c < 0 || c >= kUnknownRidgeCount ? kUnknownRidgeCount : std::uint8_t(c);
        }
    }
}

} // namespace fpsim
