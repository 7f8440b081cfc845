/*
 * Maps a finger seed and a contrast to simulator parameters and copies the rendered impression
 * into the caller's buffer, which must hold VSCANNER_IMAGE_SIZE bytes.
 */
#include "SyntheticFinger.h"

#include "MasterCache.h"
#include "VirtualScanner.h"

#include "fpsim/Impression.h"

#include <algorithm>
#include <cstring>

namespace vscanner {

void renderSyntheticFinger(unsigned seed, int contrast, unsigned char *image) {
    const auto fingerClass = static_cast<fpsim::FingerClass>(seed % fpsim::kFingerClassCount);
    fpsim::ImpressionParams params;
    // Contrast 50 gives darkness 0.5; 100 to 110 all give 1.0.
    params.darkness = std::min(1.0f, static_cast<float>(contrast) / 100.0f);
    const fpsim::Image rendered =
        fpsim::renderImpression(*masterOf(seed, fingerClass), params, seed);
    std::memcpy(image, rendered.data(), VSCANNER_IMAGE_SIZE);
}

} // namespace vscanner
