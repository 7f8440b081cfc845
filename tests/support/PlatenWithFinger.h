// A sensor's image for tests of how frames are cut: a flat platen with a "finger" of vertical
// ridges in one rectangle.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace testsupport {

// `width` x `height` bytes of platen grey `platen`, with ridges of period `period` pixels
// (dark 40, light 250) filling the rectangle at (fx, fy) of size fw x fh.
inline std::vector<std::uint8_t> platenWithFinger(int width, int height, int fx, int fy, int fw,
                                                  int fh, int period, std::uint8_t platen) {
    std::vector<std::uint8_t> grey(std::size_t(width) * std::size_t(height), platen);
    for (int y = fy; y < std::min(height, fy + fh); ++y)
        for (int x = fx; x < std::min(width, fx + fw); ++x)
            grey[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                (x - fx) % period < period / 2 ? 40 : 250;
    return grey;
}

// Bounding box of the pixels of a frame that differ from the platen grey by more than 30.
struct FingerBox {
    int x0, y0, x1, y1; // inclusive; x1 < x0 when there is none
};
inline FingerBox fingerBox(const std::vector<std::uint8_t> &frame, int width, int height,
                           std::uint8_t platen) {
    FingerBox b{width, height, -1, -1};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (std::abs(int(frame[std::size_t(y) * std::size_t(width) + std::size_t(x)]) -
                         int(platen)) > 30) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

} // namespace testsupport
