#pragma once

namespace vscanner {

// Adds the sensor noise of capture number `frame` (a few grey levels) to an image, so that
// no two captures are byte for byte the same.
void addSensorNoise(unsigned frame, unsigned char *image);

} // namespace vscanner
