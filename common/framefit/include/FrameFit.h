// A sensor's image turned into the station's frame: 256 x 360 grey at 500 dpi, the finger
// in the middle.
#pragma once

#include <cstdint>
#include <vector>

namespace fprcap {

constexpr int kFrameWidth = 256;
constexpr int kFrameHeight = 360;
// 500 dpi in pixels per millimetre.
constexpr double kFramePpmm = 500.0 / 25.4;

struct SensorImage {
    const std::uint8_t *grey = nullptr; // width x height bytes, rows top to bottom
    int width = 0;
    int height = 0;
    double ppmm = 0.0; // 0 or less: not known, taken as 500 dpi
};

// Scales `image` to 500 dpi by the same factor both ways (area mean when shrinking,
// bilinear when enlarging), finds the finger (the blocks whose grey varies like ridges do)
// and cuts the frame centred on it. Frame pixels the image does not reach take the mean
// grey of the image's border. `out` becomes 92160 bytes. An empty image gives the frame
// filled with `emptyGrey`.
void fitToFrame(const SensorImage &image, std::uint8_t emptyGrey, std::vector<std::uint8_t> &out);

// `image` scaled to 500 dpi by the same factor both ways (area mean when shrinking, bilinear when
// enlarging; as it is at 500 dpi or when its resolution is not known), into `out`, rows top to
// bottom, `width` x `height`.
void to500dpi(const SensorImage &image, std::vector<std::uint8_t> &out, int &width, int &height);

// The mean grey of a grey image's outermost rows and columns (width x height bytes).
std::uint8_t borderMean(const std::uint8_t *grey, int width, int height);

// Where the finger lies in a grey image (width x height bytes, rows top to bottom): the centre
// of its 16 x 16 blocks whose grey varies as ridges do, each weighted by how much; the image's
// centre when none does.
void fingerCentre(const std::uint8_t *grey, int width, int height, double &cx, double &cy);

} // namespace fprcap
