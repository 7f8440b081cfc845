// Image quality as the station grades a capture: ridge clarity over the finger area.
#pragma once

#include <cstdint>

namespace fpsim {

// Grades on the station's scale.
constexpr std::uint8_t kQualityEmptyMax = 20; // an empty platen grades at most this
constexpr std::uint8_t kQualityGoodMin = 54;  // a good impression grades at least this

// image: 256 x 360 bytes. Result 0..100: empty platen <= 20, light or partial touch 21-53,
// good impression >= 54.
std::uint8_t qualityScore(const std::uint8_t *image);

} // namespace fpsim
