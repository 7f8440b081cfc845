// Minutia Cylinder-Code (Cappelli, Ferrara, Maltoni): each minutia's neighbourhood as a
// cylinder of cells (a square grid in the minutia's own frame times a few direction
// sections), each cell holding how many neighbours lie near it with a given relative
// direction. Built from the minutiae alone, so a decoded template has them as well as a
// live image, and invariant to translation and rotation.
#pragma once

#include "fpsim/Minutia.h"

#include <cstdint>
#include <vector>

namespace fpsim {

struct Cylinders {
    static constexpr int kCells = 8;    // per side of the spatial grid
    static constexpr int kSections = 6; // direction sections
    static constexpr int kSize = kCells * kCells * kSections;
    std::vector<float> values;        // kSize per minutia: cell-major, sections innermost
    std::vector<std::uint64_t> valid; // per minutia: which spatial cells lie on the print
    std::vector<std::uint8_t> usable; // enough valid cells and neighbours to compare at all
};

Cylinders cylindersOf(const std::vector<Minutia> &ms);

// 0..1: how alike two cylinders are over the cells valid in both; 0 when they share too few
// cells or either is unusable.
float cylinderSimilarity(const Cylinders &a, std::size_t i, const Cylinders &b, std::size_t j);

} // namespace fpsim
