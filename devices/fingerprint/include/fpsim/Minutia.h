#pragma once

#include <array>
#include <cstdint>

namespace fpsim {

// Ridge counts a minutia carries: to this many nearest neighbours, each 0..6 or unknown.
constexpr int kRidgeNeighbours = 8;
constexpr std::uint8_t kUnknownRidgeCount = 7;

constexpr std::array<std::uint8_t, kRidgeNeighbours> unknownRidgeCounts() {
    std::array<std::uint8_t, kRidgeNeighbours> a{};
    for (std::uint8_t &c : a)
        c = kUnknownRidgeCount;
    return a;
}

enum class MinutiaType : std::uint8_t { Ending = 0, Bifurcation = 1 };

struct Minutia {
    float x = 0.0f; // pixels, image frame
    float y = 0.0f;
    // Direction in radians [0, 2pi), image frame (y down): for an ending it points away from
    // the ridge, for a bifurcation from the single ridge towards the fork.
    float angle = 0.0f;
    MinutiaType type = MinutiaType::Ending;
    std::uint8_t quality = 0; // 0..63
    // Ridges crossed on the straight line to each of the minutia's nearest neighbours in its
    // set (in the order ridgeNeighbours() gives them); kUnknownRidgeCount where the line
    // leaves the finger, crosses more ridges than a count holds, or there is no neighbour.
    std::array<std::uint8_t, kRidgeNeighbours> ridgeCounts = unknownRidgeCounts();
};

} // namespace fpsim
