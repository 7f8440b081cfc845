// Ridges are grown from noise by repeatedly filtering with the Gabor kernel that matches the
// local ridge direction and period, clipping after each pass: the noise organises itself into
// ridges that follow the flow, and where the flow forces it, ridges end or fork (minutiae).
#include "fpsim/MasterFingerprint.h"

#include "Filters.h"
#include "OrientationModel.h"
#include "ValueNoise.h"
#include "fpsim/Rng.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace fpsim {

namespace {

// Together with kPeriodBins this sets the number of kernels, 24 * 5 = 120. Kernel numbers are
// stored in a std::uint8_t, so the product must not exceed 256.
constexpr int kOrientationBins = 24;
constexpr int kPeriodBins = 5;
constexpr float kPeriodStep = 0.45f;
constexpr int kGrowthPasses = 7;

// Each pixel of dst is the weighted sum of the src window centred on it, using the kernel that
// `index` names for that pixel. Every kernel must hold (2 * radius + 1) squared values, stored row
// by row.
void gaborPass(const std::vector<float> &src, std::vector<float> &dst, int w, int h,
               const std::vector<const float *> &kernels, const std::vector<std::uint8_t> &index,
               int radius) {
    const int side = 2 * radius + 1;
    const int pw = w + 2 * radius;
    // The zero border lets windows at the image edge run without bounds checks; pixels outside the
    // image add nothing.
    std::vector<float> padded(std::size_t(pw) * (h + 2 * radius), 0.0f);
    for (int y = 0; y < h; ++y)
        std::copy_n(&src[std::size_t(y) * w], w, &padded[std::size_t(y + radius) * pw + radius]);
    dst.assign(src.size(), 0.0f);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float *k = kernels[index[std::size_t(y) * w + x]];
            float acc = 0.0f;
            for (int ky = 0; ky < side; ++ky) {
                // The border shifts the image by `radius`, so starting at x and y here centres the
                // window on source pixel (x, y).
                const float *row = &padded[std::size_t(y + ky) * pw + x];
                const float *kr = k + ky * side;
                for (int kx = 0; kx < side; ++kx)
                    acc += kr[kx] * row[kx];
            }
            dst[std::size_t(y) * w + x] = acc;
        }
    }
}

float rms(const std::vector<float> &v) {
    double s = 0.0;
    for (float f : v)
        s += double(f) * f;
    // An empty field gives 0 instead of a division by zero.
    return float(std::sqrt(s / double(std::max<std::size_t>(v.size(), 1))));
}

} // namespace

const char *fingerClassName(FingerClass cls) {
    switch (cls) {
    case FingerClass::Arch:
        return "arch";
    case FingerClass::TentedArch:
        return "tented arch";
    case FingerClass::LeftLoop:
        return "left loop";
    case FingerClass::RightLoop:
        return "right loop";
    case FingerClass::Whorl:
        return "whorl";
    }
    return "?";
}

// Bilinear interpolation between the four surrounding pixels. `ridge` must already hold kWidth *
// kHeight values.
float MasterFingerprint::sample(float x, float y) const {
    // Written as a negated test so that NaN coordinates are rejected too.
    if (!(x >= 0.0f && y >= 0.0f && x <= float(kWidth - 1) && y <= float(kHeight - 1)))
        return 0.0f;
    // On the last column x0 stays one short and fx becomes 1, so p[1] is still inside the row. The
    // same holds for y.
    const int x0 = std::min(int(x), kWidth - 2);
    const int y0 = std::min(int(y), kHeight - 2);
    const float fx = x - float(x0), fy = y - float(y0);
    const float *p = &ridge[std::size_t(y0) * kWidth + x0];
    return (p[0] * (1 - fx) + p[1] * fx) * (1 - fy) +
           (p[kWidth] * (1 - fx) + p[kWidth + 1] * fx) * fy;
}

MasterFingerprint generateMaster(std::uint64_t seed, FingerClass cls) {
    // Adding the class gives the same seed a different start for each finger class. The steps
    // below share this generator, so reordering its draws changes the finger a seed yields.
    Rng rng(seed * 0x2545F4914F6CDD1Dull + std::uint64_t(cls) + 1);
    MasterFingerprint m;
    m.fingerClass = cls;
    m.seed = seed;
    m.ridgePeriod = float(rng.uniform(8.6, 9.4));
    const int w = MasterFingerprint::kWidth, h = MasterFingerprint::kHeight;

    OrientationModel model(cls, rng);
    // The period wanders across the finger: where ridges must crowd or spread they end or
    // fork, which places minutiae at random and makes every finger its own.
    const ValueNoise drift(rng, 40.0f, w, h, 0);

    std::vector<GaborBank> banks;
    const int radius = 7;
    for (int p = 0; p < kPeriodBins; ++p) {
        // With a ridge period of 9.0 the banks get 8.1, 8.55, 9.0, 9.45 and 9.9.
        const float period = m.ridgePeriod + kPeriodStep * float(p - kPeriodBins / 2);
        banks.emplace_back(kOrientationBins, period, 0.42f * period, 0.55f * period, radius);
    }
    // Filled only once `banks` is complete, because growing that vector could move the banks these
    // pointers come from.
    std::vector<const float *> kernels;
    for (int p = 0; p < kPeriodBins; ++p)
        for (int b = 0; b < kOrientationBins; ++b)
            kernels.push_back(banks[p].kernel(b));

    std::vector<std::uint8_t> index(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A drift of 0.5 gives 1.3, rounded to 1, hence bin 3: one step above the finger's own
            // period. Larger swings are held at the end bins.
            const int p =
                std::clamp(int(std::lround(drift.at(float(x), float(y)) * 2.6f)) + kPeriodBins / 2,
                           0, kPeriodBins - 1);
            const int b = banks[0].binOf(model.ridgeAngle(float(x), float(y)));
            // Must follow the order in which `kernels` was filled: period first, then orientation.
            index[std::size_t(y) * w + x] = std::uint8_t(p * kOrientationBins + b);
        }
    }

    std::vector<float> field(std::size_t(w) * h), next;
    for (float &v : field)
        v = float(rng.uniform(-1.0, 1.0));
    for (int pass = 0; pass < kGrowthPasses; ++pass) {
        gaborPass(field, next, w, h, kernels, index, radius);
        // Brings the rms to 2.5 before clipping, so whatever exceeds 0.4 of the old rms saturates
        // at -1 or 1. The floor avoids dividing by zero on a flat field.
        const float gain = 2.5f / std::max(rms(next), 1e-6f);
        for (std::size_t i = 0; i < next.size(); ++i)
            field[i] = std::clamp(next[i] * gain, -1.0f, 1.0f);
    }
    // One last pass without clipping gives the smooth ridge profile the renderer shapes.
    gaborPass(field, next, w, h, kernels, index, radius);
    // Scales the rms to 1 / sqrt(2), that of a sine of amplitude 1. Nothing is clipped, so single
    // values may pass 1.
    const float norm = 1.0f / (std::max(rms(next), 1e-6f) * 1.41421356f);
    for (float &v : next)
        v *= norm;
    m.ridge = std::move(next);
    return m;
}

} // namespace fpsim
