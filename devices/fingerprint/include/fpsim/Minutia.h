#pragma once

#include <cstdint>

namespace fpsim {

enum class MinutiaType : std::uint8_t { Ending = 0, Bifurcation = 1 };

struct Minutia {
    float x = 0.0f; // pixels, image frame
    float y = 0.0f;
    // Direction in radians [0, 2pi), image frame (y down): for an ending it points away from
    // the ridge, for a bifurcation from the single ridge towards the fork.
    float angle = 0.0f;
    MinutiaType type = MinutiaType::Ending;
    std::uint8_t quality = 0; // 0..63
};

} // namespace fpsim
