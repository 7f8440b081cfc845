#pragma once

namespace vscanner {

// Draws a synthetic finger into a 256 x 360 image: sinusoidal ridges following a seeded
// phase field (concentric and sloping parts, gently warped) inside an elliptic print.
void renderSyntheticFinger(unsigned int seed, int contrast, unsigned char *image);

// Adds the sensor noise of capture number `frame` (a few grey levels) to an image.
void addSensorNoise(unsigned int frame, unsigned char *image);

} // namespace vscanner
