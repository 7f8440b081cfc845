// Ridge clarity over the finger area: for every 16 x 16 block, how consistently the grey
// gradients line up (orientation certainty), weighted by the block's ridge contrast; summed
// over the image and scaled so that a good, well-placed finger covers the scale.
#include "fpsim/Quality.h"

#include "fpsim/Image.h"

#include <algorithm>
#include <cmath>

namespace fpsim {

namespace {

constexpr int kBlock = 16;
constexpr float kMinContrast = 6.0f; // grey standard deviation below this is no finger
constexpr float kFullContrast = 20.0f;
// Share of the image that a good impression's clear ridges cover.
constexpr float kGoodCoverage = 0.38f;

} // namespace

std::uint8_t qualityScore(const std::uint8_t *image) {
    if (!image)
        return 0;
    const int cols = kImageWidth / kBlock;
    const int rows = (kImageHeight + kBlock - 1) / kBlock;
    double total = 0.0;
    for (int by = 0; by < rows; ++by) {
        const int y0 = std::min(by * kBlock, kImageHeight - kBlock);
        for (int bx = 0; bx < cols; ++bx) {
            const int x0 = bx * kBlock;
            double sum = 0.0, sum2 = 0.0, gxx = 0.0, gyy = 0.0, gxy = 0.0;
            for (int y = y0; y < y0 + kBlock; ++y) {
                const std::uint8_t *row = image + std::size_t(y) * kImageWidth;
                for (int x = x0; x < x0 + kBlock; ++x) {
                    const double v = row[x];
                    sum += v;
                    sum2 += v * v;
                    const int xl = std::max(x - 1, 0), xr = std::min(x + 1, kImageWidth - 1);
                    const int yu = std::max(y - 1, 0), yd = std::min(y + 1, kImageHeight - 1);
                    const double gx = double(row[xr]) - double(row[xl]);
                    const double gy = double(image[std::size_t(yd) * kImageWidth + x]) -
                                      double(image[std::size_t(yu) * kImageWidth + x]);
                    gxx += gx * gx;
                    gyy += gy * gy;
                    gxy += gx * gy;
                }
            }
            const double n = kBlock * kBlock;
            const double mean = sum / n;
            const double sd = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
            if (sd < kMinContrast)
                continue;
            const double energy = gxx + gyy;
            const double coherence =
                energy > 0.0 ? std::sqrt((gxx - gyy) * (gxx - gyy) + 4.0 * gxy * gxy) / energy
                             : 0.0;
            const double contrast =
                std::clamp((sd - kMinContrast) / (kFullContrast - kMinContrast), 0.0, 1.0);
            total += coherence * contrast;
        }
    }
    const double score = 100.0 * total / (kGoodCoverage * cols * rows);
    return std::uint8_t(std::clamp(std::lround(score), 0l, 100l));
}

} // namespace fpsim
