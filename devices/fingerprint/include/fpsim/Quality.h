// Image quality as the station grades a capture: ridge clarity over the finger area.
#pragma once

#include "fpsim/Extractor.h"

#include <cstdint>

namespace fpsim {

// Grades on the station's scale.
constexpr std::uint8_t kQualityEmptyMax = 20; // an empty platen grades at most this
constexpr std::uint8_t kQualityGoodMin = 54;  // a good impression grades at least this

// image: 256 x 360 bytes. Result 0..100: empty platen <= 20, light or partial touch 21-53,
// good impression >= 54. A borderline image (44-53) is graded 54 when it yields what the matcher
// needs (enough finger area with coherent ridges and enough reliable minutiae), a poorer one
// (36-43) when its minutiae are as many and surer still, and one from 30 up when its ridges and
// valleys keep their widths (not wet) and enough of its minutiae lie on coherent ridges.
std::uint8_t qualityScore(const std::uint8_t *image);
// The same grade with the image's features already extracted from it (no second extraction).
std::uint8_t qualityScore(const std::uint8_t *image, const Features &features);

} // namespace fpsim
