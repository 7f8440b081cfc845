// Small image filters shared by the generator, the quality grade and the extractor.
#pragma once

#include <vector>

namespace fpsim {

constexpr float kPi = 3.14159265358979f;

// Mean over a (2r+1) x (2r+1) window, borders clamped to the image, in place.
void boxFilter(std::vector<float> &img, int w, int h, int r);
// The same with a caller's scratch buffer, to avoid an allocation.
void boxFilter(std::vector<float> &img, int w, int h, int r, std::vector<float> &scratch);
// Sobel gradients.
void sobel(const std::vector<float> &src, int w, int h, std::vector<float> &gx,
           std::vector<float> &gy);

// Absolute difference of two directions modulo 2pi, in [0, pi].
float angleDiff(float a, float b);
// Angle folded into [0, 2pi).
float wrapAngle(float a);

// Even-symmetric Gabor kernels for a set of ridge orientations (ridge direction
// bin * pi / bins), zero mean, unit energy.
class GaborBank {
public:
    GaborBank(int bins, float period, float sigmaAcross, float sigmaAlong, int radius);

    int bins() const { return m_bins; }
    int radius() const { return m_radius; }
    int side() const { return 2 * m_radius + 1; }
    const float *kernel(int bin) const { return &m_taps[std::size_t(bin) * side() * side()]; }
    // The bin of a ridge direction (radians, any value; taken modulo pi).
    int binOf(float ridgeAngle) const;

private:
    int m_bins;
    int m_radius;
    std::vector<float> m_taps;
};

} // namespace fpsim
