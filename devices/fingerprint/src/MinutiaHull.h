// The area a set of minutiae covers: its convex hull, and whether a point lies in it or
// within a margin of it. The matcher counts the minutiae in the common area with it; the
// cylinder codes leave out cells beyond it, where no minutia could have been seen.
#pragma once

#include "fpsim/Minutia.h"

#include <vector>

namespace fpsim {

struct HullPoint {
    float x, y;
};

// Andrew's monotone chain; fewer than three points come back as they are.
std::vector<HullPoint> convexHull(const std::vector<Minutia> &minutiae);

// Inside the hull, or at most `margin` outside it. Always false for fewer than three points.
bool nearHull(const std::vector<HullPoint> &hull, float x, float y, float margin);

} // namespace fpsim
