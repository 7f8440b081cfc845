// A one-pixel-wide ridge skeleton and walks along it.
#pragma once

#include <cstdint>
#include <vector>

namespace fpsim {

class Skeleton {
public:
    // ridges: width x height, non-zero on ridge pixels. Thinned here (Zhang-Suen, then
    // redundant corner pixels dropped so every ridge pixel has two clean arms).
    Skeleton(const std::vector<std::uint8_t> &ridges, int width, int height);

    int width() const { return m_w; }
    int height() const { return m_h; }
    bool on(int x, int y) const {
        return x >= -1 && y >= -1 && x <= m_w && y <= m_h &&
               m_px[std::size_t(y + 1) * m_stride + x + 1] != 0;
    }
    // Crossing number: 1 at a ridge ending, 2 along a ridge, 3 or more at a fork.
    int crossingNumber(int x, int y) const;

    struct Point {
        int x, y;
    };
    // The first pixel of each arm leaving (x, y), one per run of ridge pixels around it.
    std::vector<Point> arms(int x, int y) const;

    enum class Stop { Length, Ending, Fork, Lost };
    struct Walk {
        Point end;
        int steps;
        Stop stop;
    };
    // Follows the ridge from `from` through `first` for at most maxSteps pixels.
    Walk walk(Point from, Point first, int maxSteps) const;

private:
    // The eight neighbours as bits, clockwise from north (bit 0).
    std::uint8_t ring(int x, int y) const;
    std::uint8_t ringAt(std::size_t i) const;

    int m_w;
    int m_h;
    int m_stride; // m_w + 2: the pixels carry a one-pixel empty frame
    std::vector<std::uint8_t> m_px;
};

} // namespace fpsim
