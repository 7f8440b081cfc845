#pragma once

namespace vscanner {

// What lies on the platen. Each capture asks it for a fresh image.
class PlatenContent {
public:
    virtual ~PlatenContent() = default;
    // Writes the image (92160 bytes) of capture number `capture` since it was placed, from
    // 0; `frame` counts every capture of the scanner and seeds the sensor noise.
    virtual void capture(unsigned capture, unsigned frame, unsigned char *image) = 0;
};

} // namespace vscanner
