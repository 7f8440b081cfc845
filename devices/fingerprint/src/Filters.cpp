/*
 * Filters for row-major float images, plus angle helpers and a bank of oriented kernels. The box
 * blur runs a row pass into a scratch buffer and a column pass back into the image, both with
 * running sums, so the cost per pixel does not grow with the radius. GaborBank computes its taps
 * once in the constructor, and binOf rounds an angle to the same bin spacing the kernels were
 * built with.
 */
#include "Filters.h"

#include <algorithm>
#include <cmath>

namespace fpsim {

namespace {

// Slides one sum along the row instead of re-adding the window. With w = 5 and r = 1 it starts as
// s0 + s0 + s1, then adds s2 and drops s0 for the next pixel. src and dst must not overlap,
// because s[x - r] is still read after d[x - r] was written.
void boxRows(const float *src, float *dst, int w, int h, int r) {
    const float norm = 1.0f / float(2 * r + 1);
    for (int y = 0; y < h; ++y) {
        const float *s = src + std::size_t(y) * w;
        float *d = dst + std::size_t(y) * w;
        float acc = 0.0f;
        for (int k = -r; k <= r; ++k)
            acc += s[std::clamp(k, 0, w - 1)];
        for (int x = 0; x < w; ++x) {
            d[x] = acc * norm;
            acc += s[std::min(x + r + 1, w - 1)] - s[std::max(x - r, 0)];
        }
    }
}

void boxCols(const float *src, float *dst, int w, int h, int r) {
    const float norm = 1.0f / float(2 * r + 1);
    // One running sum per column lets the pass walk memory row by row.
    std::vector<float> acc(w, 0.0f);
    for (int k = -r; k <= r; ++k) {
        const float *s = src + std::size_t(std::clamp(k, 0, h - 1)) * w;
        for (int x = 0; x < w; ++x)
            acc[x] += s[x];
    }
    for (int y = 0; y < h; ++y) {
        float *d = dst + std::size_t(y) * w;
        const float *add = src + std::size_t(std::min(y + r + 1, h - 1)) * w;
        const float *sub = src + std::size_t(std::max(y - r, 0)) * w;
        for (int x = 0; x < w; ++x) {
            d[x] = acc[x] * norm;
            acc[x] += add[x] - sub[x];
        }
    }
}

} // namespace

void boxFilter(std::vector<float> &img, int w, int h, int r) {
    std::vector<float> tmp;
    boxFilter(img, w, h, r, tmp);
}

void boxFilter(std::vector<float> &img, int w, int h, int r, std::vector<float> &scratch) {
    scratch.resize(img.size());
    boxRows(img.data(), scratch.data(), w, h, r);
    boxCols(scratch.data(), img.data(), w, h, r);
}

void sobel(const std::vector<float> &src, int w, int h, std::vector<float> &gx,
           std::vector<float> &gy) {
    gx.assign(src.size(), 0.0f);
    gy.assign(src.size(), 0.0f);
    // The outermost pixels keep the zeros from assign, since the 3x3 window would leave the image.
    // Results are not normalised: a ramp of 1 per pixel gives 8.
    for (int y = 1; y < h - 1; ++y) {
        const float *a = &src[std::size_t(y - 1) * w];
        const float *b = &src[std::size_t(y) * w];
        const float *c = &src[std::size_t(y + 1) * w];
        for (int x = 1; x < w - 1; ++x) {
            gx[std::size_t(y) * w + x] =
                (a[x + 1] + 2 * b[x + 1] + c[x + 1]) - (a[x - 1] + 2 * b[x - 1] + c[x - 1]);
            gy[std::size_t(y) * w + x] =
                (c[x - 1] + 2 * c[x] + c[x + 1]) - (a[x - 1] + 2 * a[x] + a[x + 1]);
        }
    }
}

float wrapAngle(float a) {
    const float twoPi = 2.0f * kPi;
    a = std::fmod(a, twoPi);
    if (a < 0.0f)
        a += twoPi;
    // A tiny negative angle plus 2pi can round to exactly 2pi in float, which would break the
    // half-open range.
    if (a >= twoPi)
        a = 0.0f;
    return a;
}

float angleDiff(float a, float b) {
    float d = std::fabs(wrapAngle(a) - wrapAngle(b));
    // Takes the shorter way round: 0.1 and 6.2 differ by 6.1, which becomes about 0.18.
    return d > kPi ? 2.0f * kPi - d : d;
}

GaborBank::GaborBank(int bins, float period, float sigmaAcross, float sigmaAlong, int radius)
    : m_bins(bins), m_radius(radius) {
    const int n = side() * side();
    m_taps.resize(std::size_t(bins) * n);
    for (int b = 0; b < bins; ++b) {
        // Bins span half a turn because a ridge direction and its opposite are the same; 8 bins
        // are 22.5 degrees apart.
        const float theta = float(b) * kPi / float(bins);
        const float ux = std::cos(theta), uy = std::sin(theta); // along the ridge
        float *k = &m_taps[std::size_t(b) * n];
        double sum = 0.0, wsum = 0.0;
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                const float along = dx * ux + dy * uy;
                const float across = -dx * uy + dy * ux;
                const float env = std::exp(-0.5f * (across * across / (sigmaAcross * sigmaAcross) +
                                                    along * along / (sigmaAlong * sigmaAlong)));
                const float v = env * std::cos(2.0f * kPi * across / period);
                k[(dy + radius) * side() + dx + radius] = v;
                sum += v;
                wsum += env;
            }
        }
        // Remove the mean response so flat areas give zero, then normalise the energy.
        double energy = 0.0;
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                const float along = dx * ux + dy * uy;
                const float across = -dx * uy + dy * ux;
                const float env = std::exp(-0.5f * (across * across / (sigmaAcross * sigmaAcross) +
                                                    along * along / (sigmaAlong * sigmaAlong)));
                float &v = k[(dy + radius) * side() + dx + radius];
                // Subtracting a share of the envelope, not a constant, brings the sum to zero
                // while the kernel still fades towards its rim.
                v -= float(sum / wsum) * env;
                energy += double(v) * v;
            }
        }
        // Radius 0 leaves a single tap of 1 - 1 = 0, so the energy is zero and the division must
        // be skipped.
        const float scale = energy > 0.0 ? float(1.0 / std::sqrt(energy)) : 0.0f;
        for (int i = 0; i < n; ++i)
            k[i] *= scale;
    }
}

int GaborBank::binOf(float ridgeAngle) const {
    float a = std::fmod(ridgeAngle, kPi);
    if (a < 0.0f)
        a += kPi;
    int b = int(std::lround(a / kPi * float(m_bins)));
    // Rounding can reach m_bins just below pi, which is direction 0 again: with 8 bins, 3.1 gives
    // 7.89, then 8, then bin 0.
    return b >= m_bins ? b - m_bins : b;
}

} // namespace fpsim
