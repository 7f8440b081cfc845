// Minutiae extraction from a raw 256 x 360 image.
#pragma once

#include "fpsim/Image.h"
#include "fpsim/Minutia.h"

#include <cstdint>
#include <vector>

namespace fpsim {

// Most minutiae one template can carry (a real 500 dpi print in this frame has about 10-60).
constexpr int kMaxMinutiae = 72;

// Normalise, estimate orientation, enhance with oriented Gabor filters, binarise, segment
// the finger, thin, detect endings and bifurcations and drop false ones. At most
// kMaxMinutiae are returned (the most reliable). Any image content is accepted.
std::vector<Minutia> extractMinutiae(const std::uint8_t *image);

// The ridge orientation field is sampled on blocks of this side.
constexpr int kFieldBlock = 8;
constexpr int kFieldCols = kImageWidth / kFieldBlock;  // 32
constexpr int kFieldRows = kImageHeight / kFieldBlock; // 45

// What one image yields for matching: its minutiae and its ridge orientation field.
struct Features {
    std::vector<Minutia> minutiae;
    // Ridge direction (radians modulo pi, in [0, pi)) at the centre of every block, row by
    // row; negative where the block is not finger.
    std::vector<float> orientation;
    // How consistently the grey gradients line up there (0..1), on the same blocks; 0 where the
    // block is not finger. A minutia's quality is this discounted near the finger's edge.
    std::vector<float> coherence;
    // The enhanced, binarised image: per pixel 0 valley, 1 ridge, 2 not finger. Ridge counts
    // between any two of the image's minutiae are measured on it.
    std::vector<std::uint8_t> ridgeMap;
    // What the clean-up took away (spurs, short ridges, bridges, broken ridges, clusters, the
    // finger's edge), with direction and quality, the most reliable first, as many as a template
    // of these minutiae holds: another impression often shows as a clean minutia what this one
    // shows as a spur, so the matcher may pair a minutia of the other side with one of these,
    // for less.
    std::vector<Minutia> secondary;

    // The field at a pixel position; negative outside the finger or the image.
    float orientationAt(float x, float y) const;
};

// The minutiae as extractMinutiae() returns them, with the orientation field.
Features extractFeatures(const std::uint8_t *image);

} // namespace fpsim
