// Ridge orientation of a synthetic finger: singular points (zero-pole model) or a plain arch,
// with a gentle random bend so that fingers of one class differ in flow as well.
#pragma once

#include "fpsim/MasterFingerprint.h"
#include "fpsim/Rng.h"

#include <vector>

namespace fpsim {

class OrientationModel {
public:
    OrientationModel(FingerClass cls, Rng &rng);

    // Ridge direction in radians (modulo pi) at a point of the finger frame.
    float ridgeAngle(float x, float y) const;

private:
    struct Point {
        float x, y;
    };
    struct Wave {
        float kx, ky, phase, amplitude;
    };

    FingerClass m_class;
    std::vector<Point> m_cores;
    std::vector<Point> m_deltas;
    std::vector<Wave> m_bend;
    float m_archHeight = 0.0f;
    float m_archWidth = 1.0f;
    float m_archX = 0.0f;
};

} // namespace fpsim
