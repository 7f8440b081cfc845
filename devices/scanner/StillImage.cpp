/*
 * Keeps its own copy of the image and, for each capture, writes that copy out and adds the frame's
 * noise.
 */
#include "StillImage.h"

#include "SensorNoise.h"
#include "VirtualScanner.h"

#include <cstring>

namespace vscanner {

StillImage::StillImage(const unsigned char *image) : m_image(image, image + VSCANNER_IMAGE_SIZE) {}

void StillImage::capture(unsigned /*capture*/, unsigned frame, unsigned char *image) {
    std::memcpy(image, m_image.data(), VSCANNER_IMAGE_SIZE);
    addSensorNoise(frame, image);
}

} // namespace vscanner
