#include "PressedImage.h"

#include "SensorNoise.h"
#include "VirtualScanner.h"

#include "fpsim/Rng.h"

#include <cmath>
#include <iterator>

namespace vscanner {

namespace {

// Share of the image's contrast in the captures before it has settled.
constexpr float kSettling[] = {0.3f, 0.45f, 0.6f, 0.75f};
static_assert(std::size(kSettling) + 1 == VSCANNER_SETTLE_CAPTURES, "settled capture");

} // namespace

PressedImage::PressedImage(const unsigned char *image, std::uint64_t placement)
    : m_image(image, image + VSCANNER_IMAGE_SIZE), m_seed(placement) {}

void PressedImage::capture(unsigned capture, unsigned frame, unsigned char *image) {
    const float contrast = capture < std::size(kSettling) ? kSettling[capture] : 1.0f;
    fpsim::Rng jitter(m_seed * 0x2545F4914F6CDD1Dull + capture);
    const int dx = static_cast<int>(jitter.next() % 3) - 1;
    const int dy = static_cast<int>(jitter.next() % 3) - 1;
    for (int y = 0; y < VSCANNER_HEIGHT; ++y) {
        for (int x = 0; x < VSCANNER_WIDTH; ++x) {
            const int sx = x - dx, sy = y - dy;
            float value = VSCANNER_PLATEN_GREY;
            if (sx >= 0 && sy >= 0 && sx < VSCANNER_WIDTH && sy < VSCANNER_HEIGHT)
                value += contrast * (m_image[sy * VSCANNER_WIDTH + sx] - value);
            image[y * VSCANNER_WIDTH + x] = static_cast<unsigned char>(std::lround(value));
        }
    }
    addSensorNoise(frame, image);
}

} // namespace vscanner
