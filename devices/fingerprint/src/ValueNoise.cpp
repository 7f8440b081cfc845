/*
 * Fills a grid with random values once, then answers lookups by blending the four grid values
 * around a point. Lookups leave the grid unchanged.
 */
#include "ValueNoise.h"

#include <algorithm>
#include <cmath>

namespace fpsim {

ValueNoise::ValueNoise(Rng &rng, float cell, int width, int height, int margin)
    : m_cell(cell), m_margin(margin) {
    // The two extra columns keep the right-hand neighbour in range: 512 units at cell 32 give 18
    // columns, and at() clamps to 16.999, so it reads columns 16 and 17.
    m_cols = int(std::ceil(float(width + 2 * margin) / cell)) + 2;
    m_rows = int(std::ceil(float(height + 2 * margin) / cell)) + 2;
    m_values.resize(std::size_t(m_cols) * m_rows);
    for (float &v : m_values)
        v = float(rng.uniform(-1.0, 1.0));
}

float ValueNoise::at(float x, float y) const {
    float gx = (x + float(m_margin)) / m_cell;
    float gy = (y + float(m_margin)) / m_cell;
    gx = std::clamp(gx, 0.0f, float(m_cols - 2) + 0.999f);
    gy = std::clamp(gy, 0.0f, float(m_rows - 2) + 0.999f);
    const int ix = int(gx), iy = int(gy);
    float fx = gx - float(ix), fy = gy - float(iy);
    // Smoothstep flattens the slope at grid lines, hiding the cell edges; 0.25 becomes 0.156.
    fx = fx * fx * (3.0f - 2.0f * fx);
    fy = fy * fy * (3.0f - 2.0f * fy);
    const float *p = &m_values[std::size_t(iy) * m_cols + ix];
    return (p[0] * (1 - fx) + p[1] * fx) * (1 - fy) +
           (p[m_cols] * (1 - fx) + p[m_cols + 1] * fx) * fy;
}

} // namespace fpsim
