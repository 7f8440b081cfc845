#include "Skeleton.h"

#include <algorithm>
#include <cstddef>

namespace fpsim {

namespace {

// Clockwise from north: N, NE, E, SE, S, SW, W, NW.
constexpr int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

int transitions(std::uint8_t r) {
    int t = 0;
    for (int i = 0; i < 8; ++i)
        t += !((r >> i) & 1) && ((r >> ((i + 1) & 7)) & 1);
    return t;
}

int popcount8(std::uint8_t r) {
    int n = 0;
    for (; r; r &= std::uint8_t(r - 1))
        ++n;
    return n;
}

} // namespace

std::uint8_t Skeleton::ringAt(std::size_t i) const {
    const std::uint8_t *p = &m_px[i];
    // Signed: p[-s] with an unsigned s would step by a wrapped-around offset (undefined).
    const std::ptrdiff_t s = m_stride;
    return std::uint8_t(p[-s] | p[1 - s] << 1 | p[1] << 2 | p[1 + s] << 3 | p[s] << 4 |
                        p[s - 1] << 5 | p[-1] << 6 | p[-1 - s] << 7);
}

std::uint8_t Skeleton::ring(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_w || y >= m_h)
        return 0;
    return ringAt(std::size_t(y + 1) * m_stride + x + 1);
}

Skeleton::Skeleton(const std::vector<std::uint8_t> &ridges, int width, int height)
    : m_w(width), m_h(height), m_stride(width + 2), m_px(std::size_t(width + 2) * (height + 2), 0) {
    std::vector<std::size_t> live;
    for (int y = 0; y < m_h; ++y)
        for (int x = 0; x < m_w; ++x)
            if (ridges[std::size_t(y) * m_w + x]) {
                const std::size_t i = std::size_t(y + 1) * m_stride + x + 1;
                m_px[i] = 1;
                live.push_back(i);
            }
    // Zhang-Suen thinning, visiting only pixels still on.
    std::vector<std::size_t> drop;
    for (bool changed = true; changed;) {
        changed = false;
        for (int pass = 0; pass < 2; ++pass) {
            drop.clear();
            for (std::size_t i : live) {
                const std::uint8_t r = ringAt(i);
                const int b = popcount8(r);
                if (b < 2 || b > 6 || transitions(r) != 1)
                    continue;
                const bool n = r & 1, e = r & 4, s = r & 16, w = r & 64;
                if (pass == 0 ? (n && e && s) || (e && s && w) : (n && e && w) || (n && s && w))
                    continue;
                drop.push_back(i);
            }
            for (std::size_t i : drop)
                m_px[i] = 0;
            changed = changed || !drop.empty();
        }
        live.erase(
            std::remove_if(live.begin(), live.end(), [&](std::size_t i) { return !m_px[i]; }),
            live.end());
    }
    // A pixel whose two 4-neighbours on one corner touch each other, with nothing on the
    // opposite side, only thickens the line.
    for (std::size_t i : live) {
        const std::uint8_t r = ringAt(i);
        const bool n = r & 1, ne = r & 2, e = r & 4, se = r & 8, s = r & 16, sw = r & 32,
                   w = r & 64, nw = r & 128;
        if ((n && e && !s && !w && !sw) || (e && s && !n && !w && !nw) ||
            (s && w && !n && !e && !ne) || (w && n && !s && !e && !se))
            m_px[i] = 0;
    }
}

int Skeleton::crossingNumber(int x, int y) const {
    return transitions(ring(x, y));
}

std::vector<Skeleton::Point> Skeleton::arms(int x, int y) const {
    std::vector<Point> out;
    const std::uint8_t r = ring(x, y);
    if (r == 0 || r == 0xFF)
        return out;
    // Start just after a gap so every run is seen whole.
    int start = 0;
    while ((r >> start) & 1)
        ++start;
    for (int k = 1; k <= 8; ++k) {
        const int i = (start + k) & 7;
        if (!((r >> i) & 1) || ((r >> ((i + 7) & 7)) & 1))
            continue;
        // A run begins at i; take its 4-neighbour if it has one, else its first pixel.
        int pick = i;
        for (int j = i; (r >> j) & 1; j = (j + 1) & 7) {
            if (j % 2 == 0) {
                pick = j;
                break;
            }
            if (((j + 1) & 7) == i)
                break;
        }
        out.push_back({x + kDx[pick], y + kDy[pick]});
    }
    return out;
}

Skeleton::Walk Skeleton::walk(Point from, Point first, int maxSteps) const {
    Point prev = from, cur = first;
    for (int steps = 1;; ++steps) {
        const int cn = crossingNumber(cur.x, cur.y);
        if (cn == 1)
            return {cur, steps, Stop::Ending};
        if (cn >= 3)
            return {cur, steps, Stop::Fork};
        if (steps >= maxSteps)
            return {cur, steps, Stop::Length};
        // Two arms: continue along the one that does not lead back.
        const std::vector<Point> a = arms(cur.x, cur.y);
        Point next = cur;
        int best = 0;
        for (const Point &p : a) {
            const int dx = p.x - prev.x, dy = p.y - prev.y;
            if (dx * dx + dy * dy > best) {
                best = dx * dx + dy * dy;
                next = p;
            }
        }
        if (best < 2)
            return {cur, steps, Stop::Lost};
        prev = cur;
        cur = next;
    }
}

} // namespace fpsim
