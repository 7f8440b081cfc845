// Ridge counts between minutiae: how many ridges the straight line between two of them
// crosses. Skin distortion moves minutiae but does not add or remove ridges between them, and
// two minutiae that only happen to lie alike (another finger, a chance alignment) seldom have
// the same ridges between them, so the counts check a pairing where geometry alone cannot.
#pragma once

#include "fpsim/Minutia.h"

#include <array>
#include <cstdint>
#include <vector>

namespace fpsim {

// Values of a ridge map (one byte a pixel, the image's size).
constexpr std::uint8_t kMapValley = 0;
constexpr std::uint8_t kMapRidge = 1;
constexpr std::uint8_t kMapOutside = 2; // not finger

// Ridges crossed from (x0, y0) to (x1, y1): runs of ridge pixels with valley on both sides,
// so the ridges the end points lie on do not count and the count is the same both ways. -1
// when the line leaves the finger or the image.
int ridgeCount(const std::vector<std::uint8_t> &map, int width, int height, float x0, float y0,
               float x1, float y1);

// The nearest neighbours of minutia i in its set, nearest first (ties by index), those within
// kRidgeNeighbourRadius only; -1 for the slots beyond. Depends on positions alone, so a
// template's decoded minutiae give the same lists as the minutiae it was made from.
constexpr float kRidgeNeighbourRadius = 80.0f;
std::array<int, kRidgeNeighbours> ridgeNeighbours(const std::vector<Minutia> &set, std::size_t i);

// Fills every minutia's ridgeCounts from the map.
void measureRidgeCounts(std::vector<Minutia> &set, const std::vector<std::uint8_t> &map, int width,
                        int height);

} // namespace fpsim
