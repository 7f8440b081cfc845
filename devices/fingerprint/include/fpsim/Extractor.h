// Minutiae extraction from a raw 256 x 360 image.
#pragma once

#include "fpsim/Minutia.h"

#include <cstdint>
#include <vector>

namespace fpsim {

// Most minutiae one template can carry.
constexpr int kMaxMinutiae = 126;

// Normalise, estimate orientation, enhance with oriented Gabor filters, binarise, segment
// the finger, thin, detect endings and bifurcations and drop false ones. At most
// kMaxMinutiae are returned (the most reliable). Any image content is accepted.
std::vector<Minutia> extractMinutiae(const std::uint8_t *image);

} // namespace fpsim
