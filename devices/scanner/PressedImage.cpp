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
static_assert(std::size(kSettling) + 1 == VSCANNER_SETTLE_CAPTURES, "settled capture");

} // namespace

PressedImage::PressedImage(const unsigned char *image, std::uint64_t placement)
    : m_image(image, image + VSCANNER_IMAGE_SIZE), m_seed(placement) {}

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
