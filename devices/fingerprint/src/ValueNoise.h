// Smooth random field in [-1, 1]: random values on a square grid, smoothly interpolated.
#pragma once

#include "fpsim/Rng.h"

#include <vector>

namespace fpsim {

class ValueNoise {
public:
    // Covers [-margin, width + margin) x [-margin, height + margin); clamped outside.
    ValueNoise(Rng &rng, float cell, int width, int height, int margin = 128);

    float at(float x, float y) const;

private:
    float m_cell;
    int m_margin;
    int m_cols;
    int m_rows;
    std::vector<float> m_values;
};

} // namespace fpsim
