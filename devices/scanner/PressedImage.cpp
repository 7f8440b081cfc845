#include "PressedImage.h"

#include "SensorNoise.h"
#include "VirtualScanner.h"

#include "fpsim/Rng.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vscanner {

namespace {

// Size of the touching area, as a share of the image, in the captures before it has
// settled: the finger's centre touches first.
constexpr float kSettling[] = {0.3f, 0.45f, 0.6f, 0.75f};
// Width of the rim over which the touching area fades out, pixels.
constexpr float kRim = 8.0f;
// How far a placement strays from the picture: shift (pixels), rotation (degrees) and
// pressure (grey curve exponent: above 1 a wetter, darker touch, below a drier one).
constexpr float kMaxShift = 10.0f;
constexpr float kMaxRotationDeg = 6.0f;
constexpr float kMaxPressure = 0.3f;

float bilinear(const unsigned char *img, float x, float y) {
    if (x < 0.0f || y < 0.0f || x > VSCANNER_WIDTH - 1.0f || y > VSCANNER_HEIGHT - 1.0f)
        return -1.0f;
    const int x0 = std::min(static_cast<int>(x), VSCANNER_WIDTH - 2);
    const int y0 = std::min(static_cast<int>(y), VSCANNER_HEIGHT - 2);
    const float fx = x - x0, fy = y - y0;
    const unsigned char *p = img + y0 * VSCANNER_WIDTH + x0;
    return (1 - fy) * ((1 - fx) * p[0] + fx * p[1]) +
           fy * ((1 - fx) * p[VSCANNER_WIDTH] + fx * p[VSCANNER_WIDTH + 1]);
}

// The picture as this placement presses it.
std::vector<unsigned char> impression(const unsigned char *picture, std::uint64_t placement) {
    fpsim::Rng rng(placement * 0x9E3779B97F4A7C15ull + 0x5EED);
    const float shiftX = static_cast<float>(rng.uniform(-kMaxShift, kMaxShift));
    const float shiftY = static_cast<float>(rng.uniform(-kMaxShift, kMaxShift));
    const float turn =
        static_cast<float>(rng.uniform(-kMaxRotationDeg, kMaxRotationDeg)) * 3.14159265f / 180.0f;
    const float exponent = 1.0f + static_cast<float>(rng.uniform(-kMaxPressure, kMaxPressure));
    const float c = std::cos(turn), s = std::sin(turn);
    const float cx = VSCANNER_WIDTH / 2.0f, cy = VSCANNER_HEIGHT / 2.0f;
    std::vector<unsigned char> out(VSCANNER_IMAGE_SIZE);
    for (int y = 0; y < VSCANNER_HEIGHT; ++y)
        for (int x = 0; x < VSCANNER_WIDTH; ++x) {
            // Where this platen pixel lies in the picture.
            const float dx = x - cx - shiftX, dy = y - cy - shiftY;
            const float v = bilinear(picture, cx + c * dx + s * dy, cy - s * dx + c * dy);
            const float grey = v < 0.0f ? static_cast<float>(VSCANNER_PLATEN_GREY)
                                        : 255.0f * std::pow(v / 255.0f, exponent);
            out[y * VSCANNER_WIDTH + x] = static_cast<unsigned char>(std::lround(grey));
        }
    return out;
}
static_assert(std::size(kSettling) + 1 == VSCANNER_SETTLE_CAPTURES, "settled capture");

} // namespace

PressedImage::PressedImage(const unsigned char *image, std::uint64_t placement)
    : m_image(impression(image, placement)), m_seed(placement) {}

void PressedImage::capture(unsigned capture, unsigned frame, unsigned char *image) {
    const bool settled = capture >= std::size(kSettling);
    const float share = settled ? 1.0f : kSettling[capture];
    const float a = share * VSCANNER_WIDTH * 0.6f, b = share * VSCANNER_HEIGHT * 0.6f;
    fpsim::Rng jitter(m_seed * 0x2545F4914F6CDD1Dull + capture);
    const int dx = static_cast<int>(jitter.next() % 3) - 1;
    const int dy = static_cast<int>(jitter.next() % 3) - 1;
    for (int y = 0; y < VSCANNER_HEIGHT; ++y) {
        for (int x = 0; x < VSCANNER_WIDTH; ++x) {
            const int sx = x - dx, sy = y - dy;
            float value = VSCANNER_PLATEN_GREY;
            if (sx >= 0 && sy >= 0 && sx < VSCANNER_WIDTH && sy < VSCANNER_HEIGHT) {
                const float ex = (sx - VSCANNER_WIDTH / 2.0f) / a;
                const float ey = (sy - VSCANNER_HEIGHT / 2.0f) / b;
                const float contact =
                    settled
                        ? 1.0f
                        : std::clamp((1.0f - std::sqrt(ex * ex + ey * ey)) * a / kRim, 0.0f, 1.0f);
                value += contact * (m_image[sy * VSCANNER_WIDTH + sx] - value);
            }
            image[y * VSCANNER_WIDTH + x] = static_cast<unsigned char>(std::lround(value));
        }
    }
    addSensorNoise(frame, image);
}

} // namespace vscanner
