#include "SyntheticFinger.h"

#include "VirtualScanner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vscanner {

namespace {

// splitmix64: small, well mixed, and the same on every platform.
class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform(double lo, double hi) {
        return lo + (hi - lo) * (static_cast<double>(next() >> 11) / 9007199254740992.0);
    }

private:
    std::uint64_t m_state;
};

} // namespace

void renderSyntheticFinger(unsigned int seed, int contrast, unsigned char *image) {
    const double pi = 3.14159265358979323846;
    SeededRandom rnd(0xF1A9E500ull + seed);
    const double cx = 128 + rnd.uniform(-16, 16), cy = 180 + rnd.uniform(-20, 20);
    const double ax = rnd.uniform(88, 104), ay = rnd.uniform(130, 150);
    const double px = cx + rnd.uniform(-30, 30), py = cy + rnd.uniform(-50, 20);
    const double period = rnd.uniform(8.0, 10.5);
    const double stretch = rnd.uniform(0.6, 1.4);
    const double slope = rnd.uniform(0.0, 0.8), slopeAngle = rnd.uniform(0, 2 * pi);
    const double warpA = rnd.uniform(2, 8), warpL = rnd.uniform(25, 60), warpC = rnd.uniform(0, 6);
    const double phase0 = rnd.uniform(0, 2 * pi);

    for (int y = 0; y < VSCANNER_HEIGHT; ++y) {
        for (int x = 0; x < VSCANNER_WIDTH; ++x) {
            double ex = (x - cx) / ax, ey = (y - cy) / ay;
            double edge = 1.0 - std::sqrt(ex * ex + ey * ey); // > 0 inside the print
            double value = VSCANNER_PLATEN_GREY;
            if (edge > 0) {
                double dx = x - px + warpA * std::sin(y / warpL + warpC);
                double dy = (y - py) * stretch + warpA * std::sin(x / warpL - warpC);
                double f = (1 - slope) * std::sqrt(dx * dx + dy * dy) +
                           slope * (dx * std::cos(slopeAngle) + dy * std::sin(slopeAngle));
                double ridge = std::cos(2 * pi * f / period + phase0);
                double fade = std::min(1.0, edge / 0.08); // the print fades out at its rim
                double centre = VSCANNER_PLATEN_GREY - fade * (VSCANNER_PLATEN_GREY - 120);
                value = centre + fade * contrast * ridge;
            }
            image[y * VSCANNER_WIDTH + x] =
                static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
        }
    }
}

void addSensorNoise(unsigned int frame, unsigned char *image) {
    SeededRandom rnd(0x5E4504ull * (frame + 1));
    for (int i = 0; i < VSCANNER_IMAGE_SIZE; i += 8) {
        std::uint64_t bits = rnd.next();
        for (int k = 0; k < 8; ++k, bits >>= 8) {
            int noise = static_cast<int>(bits % 7) - 3; // -3 .. +3 grey levels
            image[i + k] = static_cast<unsigned char>(std::clamp(image[i + k] + noise, 0, 255));
        }
    }
}

} // namespace vscanner
