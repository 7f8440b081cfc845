/*
 * Draws noise from a generator seeded by the frame number alone, so the same frame number repeats
 * the same noise.
 */
#include "SensorNoise.h"

#include "VirtualScanner.h"

#include "fpsim/Rng.h"

#include <algorithm>
#include <cstdint>

namespace vscanner {

void addSensorNoise(unsigned frame, unsigned char *image) {
    fpsim::Rng rnd(0x5E4504ull * (frame + 1ull));
    // One 64-bit draw serves eight pixels, so the image size must be a multiple of 8.
    for (int i = 0; i < VSCANNER_IMAGE_SIZE; i += 8) {
        std::uint64_t bits = rnd.next();
        for (int k = 0; k < 8; ++k, bits >>= 8) {
            const int noise = static_cast<int>(bits % 7) - 3; // -3 .. +3 grey levels
            image[i + k] = static_cast<unsigned char>(std::clamp(image[i + k] + noise, 0, 255));
        }
    }
}

} // namespace vscanner
