/*
 * Draws the random shape of one finger's ridge flow, then evaluates its direction at a given
 * point. The constructor takes the class's own values from the generator first and three bend
 * waves after them, so changing the number or order of draws changes the finger a seed gives.
 * ridgeAngle only reads what was stored: the arch curve or the cores and deltas, with the waves
 * added on top.
 */
#include "OrientationModel.h"

#include "Filters.h"

#include <algorithm>
#include <cmath>

namespace fpsim {

OrientationModel::OrientationModel(FingerClass cls, Rng &rng) : m_class(cls) {
    const float cx = MasterFingerprint::kCentreX;
    const float cy = MasterFingerprint::kCentreY;
    switch (cls) {
    case FingerClass::Arch:
        m_archHeight = float(rng.uniform(0.7, 1.1));
        m_archWidth = float(rng.uniform(45.0, 70.0));
        m_archX = cx + float(rng.uniform(-15.0, 15.0));
        break;
    case FingerClass::TentedArch: {
        const Point core{cx + float(rng.uniform(-12, 12)), cy + float(rng.uniform(-35, -5))};
        m_cores.push_back(core);
        m_deltas.push_back(
            {core.x + float(rng.uniform(-6, 6)), core.y + float(rng.uniform(38, 55))});
        break;
    }
    case FingerClass::LeftLoop:
    case FingerClass::RightLoop: {
        // With side = 1 the delta lies 50 to 95 to the right of the core; -1 mirrors the layout.
        const float side = cls == FingerClass::LeftLoop ? 1.0f : -1.0f;
        const Point core{cx + float(rng.uniform(-25, 25)) - side * 8.0f,
                         cy + float(rng.uniform(-45, 10))};
        m_cores.push_back(core);
        m_deltas.push_back(
            {core.x + side * float(rng.uniform(50, 95)), core.y + float(rng.uniform(65, 115))});
        break;
    }
    case FingerClass::Whorl: {
        const float mx = cx + float(rng.uniform(-20, 20));
        const float my = cy + float(rng.uniform(-40, 5));
        const float half = float(rng.uniform(5, 22));
        const float tilt = float(rng.uniform(-0.8, 0.8));
        // The cores sit opposite each other about (mx, my), 2 * half or 10 to 44 apart.
        m_cores.push_back({mx - half * std::cos(tilt), my - half * std::sin(tilt)});
        m_cores.push_back({mx + half * std::cos(tilt), my + half * std::sin(tilt)});
        m_deltas.push_back({mx - float(rng.uniform(65, 85)), my + float(rng.uniform(80, 105))});
        m_deltas.push_back({mx + float(rng.uniform(65, 85)), my + float(rng.uniform(80, 105))});
        break;
    }
    }
    // Three amplitudes of at most 0.16 turn the flow by no more than 0.48 radians.
    for (int i = 0; i < 3; ++i) {
        const float wavelength = float(rng.uniform(140.0, 300.0));
        const float dir = float(rng.uniform(0.0, 2.0 * kPi));
        m_bend.push_back({2.0f * kPi / wavelength * std::cos(dir),
                          2.0f * kPi / wavelength * std::sin(dir),
                          float(rng.uniform(0.0, 2.0 * kPi)), float(rng.uniform(0.06, 0.16))});
    }
}

float OrientationModel::ridgeAngle(float x, float y) const {
    float angle = 0.0f;
    if (m_class == FingerClass::Arch) {
        // Ridges follow y = y0 - h(y0) * exp(-(x - xc)^2 / (2 s^2)); their curvature fades
        // towards the crease.
        const float dx = x - m_archX;
        const float g = std::exp(-0.5f * dx * dx / (m_archWidth * m_archWidth));
        // Full curvature up to y = kHeight - 300, none from kHeight - 40 on.
        const float fade =
            std::clamp((MasterFingerprint::kHeight - 40.0f - y) / 260.0f, 0.0f, 1.0f);
        // The curve's derivative with h = 2 * s * m_archHeight * fade, so m_archHeight sets
        // steepness, not pixels: at 1, unfaded, the slope peaks at dx = s with 1.21, about 50
        // degrees.
        const float slope = m_archHeight * fade * 2.0f * dx / m_archWidth * g;
        angle = std::atan(slope);
    } else {
        // atan2 jumps by 2 pi, halved to pi here, which leaves a ridge direction unchanged. Cores
        // and deltas are equal in number, so far away their terms cancel.
        for (const Point &d : m_deltas)
            angle -= 0.5f * std::atan2(y - d.y, x - d.x);
        for (const Point &c : m_cores)
            angle += 0.5f * std::atan2(y - c.y, x - c.x);
    }
    for (const Wave &w : m_bend)
        angle += w.amplitude * std::sin(w.kx * x + w.ky * y + w.phase);
    // Not wrapped into one half turn; compare results modulo pi.
    return angle;
}

} // namespace fpsim
