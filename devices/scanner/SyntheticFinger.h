#pragma once

namespace vscanner {

// A clean, centred impression of the synthetic finger `seed` (fpsim master of class
// seed % 5) pressed with `contrast` (0 to 110; 100 and more a firm touch) into a 256 x 360
// image.
void renderSyntheticFinger(unsigned seed, int contrast, unsigned char *image);

} // namespace vscanner
