/*
 * Reduces minutiae to their convex outline and tests points against it. nearHull takes one edge
 * after another and relies on the turning direction convexHull produces, so a hull listed in
 * reverse would swap inside and outside.
 */
#include "MinutiaHull.h"

#include <algorithm>
#include <cmath>

namespace fpsim {

std::vector<HullPoint> convexHull(const std::vector<Minutia> &minutiae) {
    std::vector<HullPoint> pts;
    pts.reserve(minutiae.size());
    for (const Minutia &m : minutiae)
        pts.push_back({m.x, m.y});
    std::sort(pts.begin(), pts.end(), [](const HullPoint &a, const HullPoint &b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    if (pts.size() < 3)
        return pts;
    auto cross = [](const HullPoint &o, const HullPoint &a, const HullPoint &b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<HullPoint> h(2 * pts.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // A zero cross product pops too, so duplicates and points along an edge drop out.
        while (k >= 2 && cross(h[k - 2], h[k - 1], pts[i]) <= 0.0f)
            --k;
        h[k++] = pts[i];
    }
    // t keeps the finished first chain from being popped on the way back.
    for (std::size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], pts[i]) <= 0.0f)
            --k;
        h[k++] = pts[i];
    }
    // The way back ends on pts[0] again, so that copy goes; collinear input leaves two points,
    // which nearHull rejects.
    h.resize(k - 1);
    return h;
}

bool nearHull(const std::vector<HullPoint> &hull, float x, float y, float margin) {
    if (hull.size() < 3)
        return false;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const HullPoint &a = hull[i], &b = hull[(i + 1) % hull.size()];
        // For the edge (0,0) to (10,0), the point (5,-2) gives 20 / 10 = 2 outside.
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float len = std::sqrt(ex * ex + ey * ey);
        if (len <= 0.0f)
            continue;
        // Signed distance to the edge's line, positive outside (the hull turns left).
        if (((x - a.x) * ey - (y - a.y) * ex) / len > margin)
            return false;
    }
    return true;
}

} // namespace fpsim
