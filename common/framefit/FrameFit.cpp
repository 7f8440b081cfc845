#include "FrameFit.h"

#include <algorithm>
#include <cmath>

namespace fprcap {

namespace {

constexpr int kBlock = 16;
// Grey standard deviation above which a block holds ridges rather than a bare platen.
constexpr double kRidgeDeviation = 12.0;
// Images are not scaled to more than this many pixels a side.
constexpr int kMaxSide = 4096;

struct Grey {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// Area mean: each target pixel averages the source area it covers (scale < 1).
Grey shrink(const SensorImage &in, double scale, int width, int height) {
    Grey out{std::vector<std::uint8_t>(std::size_t(width) * height), width, height};
    const double step = 1.0 / scale;
    for (int y = 0; y < height; ++y) {
        const int y0 = std::min(in.height - 1, int(y * step));
        const int y1 = std::max(y0 + 1, std::min(in.height, int((y + 1) * step)));
        for (int x = 0; x < width; ++x) {
            const int x0 = std::min(in.width - 1, int(x * step));
            const int x1 = std::max(x0 + 1, std::min(in.width, int((x + 1) * step)));
            unsigned sum = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    sum += in.grey[std::size_t(sy) * in.width + sx];
            const unsigned n = unsigned((y1 - y0) * (x1 - x0));
            out.pixels[std::size_t(y) * width + x] = std::uint8_t((sum + n / 2) / n);
        }
    }
    return out;
}

// Bilinear between the source pixels' centres (scale > 1).
Grey enlarge(const SensorImage &in, double scale, int width, int height) {
    Grey out{std::vector<std::uint8_t>(std::size_t(width) * height), width, height};
    auto src = [&](int x, int y) { return double(in.grey[std::size_t(y) * in.width + x]); };
    for (int y = 0; y < height; ++y) {
        const double fy = std::clamp((y + 0.5) / scale - 0.5, 0.0, double(in.height - 1));
        const int y0 = int(fy), y1 = std::min(in.height - 1, y0 + 1);
        const double wy = fy - y0;
        for (int x = 0; x < width; ++x) {
            const double fx = std::clamp((x + 0.5) / scale - 0.5, 0.0, double(in.width - 1));
            const int x0 = int(fx), x1 = std::min(in.width - 1, x0 + 1);
            const double wx = fx - x0;
            const double v = (src(x0, y0) * (1 - wx) + src(x1, y0) * wx) * (1 - wy) +
                             (src(x0, y1) * (1 - wx) + src(x1, y1) * wx) * wy;
            out.pixels[std::size_t(y) * width + x] = std::uint8_t(std::lround(v));
        }
    }
    return out;
}

Grey at500dpi(const SensorImage &in) {
    const double ppmm = in.ppmm > 0.0 ? in.ppmm : kFramePpmm;
    const double scale = kFramePpmm / ppmm;
    if (std::fabs(scale - 1.0) < 1e-3) {
        Grey same{std::vector<std::uint8_t>(in.grey, in.grey + std::size_t(in.width) * in.height),
                  in.width, in.height};
        return same;
    }
    const int width = std::clamp(int(std::lround(in.width * scale)), 1, kMaxSide);
    const int height = std::clamp(int(std::lround(in.height * scale)), 1, kMaxSide);
    return scale < 1.0 ? shrink(in, scale, width, height) : enlarge(in, scale, width, height);
}

} // namespace

void to500dpi(const SensorImage &image, std::vector<std::uint8_t> &out, int &width, int &height) {
    Grey g = at500dpi(image);
    out = std::move(g.pixels);
    width = g.width;
    height = g.height;
}

std::uint8_t borderMean(const std::uint8_t *grey, int width, int height) {
    double sum = 0.0;
    long n = 0;
    for (int x = 0; x < width; ++x) {
        sum += grey[std::size_t(x)] + grey[std::size_t(height - 1) * std::size_t(width) + x];
        n += 2;
    }
    for (int y = 0; y < height; ++y) {
        sum += grey[std::size_t(y) * std::size_t(width)] +
               grey[std::size_t(y) * std::size_t(width) + std::size_t(width - 1)];
        n += 2;
    }
    return std::uint8_t(sum / double(n) + 0.5);
}

void fingerCentre(const std::uint8_t *grey, int width, int height, double &cx, double &cy) {
    double sumW = 0.0, sumX = 0.0, sumY = 0.0;
    for (int by = 0; by + kBlock <= height; by += kBlock) {
        for (int bx = 0; bx + kBlock <= width; bx += kBlock) {
            double s = 0.0, s2 = 0.0;
            for (int y = by; y < by + kBlock; ++y)
                for (int x = bx; x < bx + kBlock; ++x) {
                    const double v = grey[std::size_t(y) * std::size_t(width) + std::size_t(x)];
                    s += v;
                    s2 += v * v;
                }
            const double n = kBlock * kBlock;
            const double deviation = std::sqrt(std::max(0.0, s2 / n - (s / n) * (s / n)));
            if (deviation < kRidgeDeviation)
                continue;
            sumW += deviation;
            sumX += deviation * (bx + kBlock / 2.0);
            sumY += deviation * (by + kBlock / 2.0);
        }
    }
    if (sumW > 0.0) {
        cx = sumX / sumW;
        cy = sumY / sumW;
    } else {
        cx = width / 2.0;
        cy = height / 2.0;
    }
}

void fitToFrame(const SensorImage &image, std::uint8_t emptyGrey, std::vector<std::uint8_t> &out) {
    out.assign(std::size_t(kFrameWidth) * kFrameHeight, emptyGrey);
    if (!image.grey || image.width <= 0 || image.height <= 0)
        return;
    const Grey g = at500dpi(image);
    double cx = 0.0, cy = 0.0;
    fingerCentre(g.pixels.data(), g.width, g.height, cx, cy);
    std::fill(out.begin(), out.end(), borderMean(g.pixels.data(), g.width, g.height));
    const int left = int(std::lround(cx)) - kFrameWidth / 2;
    const int top = int(std::lround(cy)) - kFrameHeight / 2;
    const int x0 = std::max(0, -left), x1 = std::min(kFrameWidth, g.width - left);
    for (int y = std::max(0, -top); y < std::min(kFrameHeight, g.height - top); ++y)
        if (x1 > x0)
            std::copy_n(&g.pixels[std::size_t(y + top) * g.width + x0 + left], x1 - x0,
                        &out[std::size_t(y) * kFrameWidth + x0]);
}

} // namespace fprcap
