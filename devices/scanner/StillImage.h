#pragma once

#include "PlatenContent.h"

#include <vector>

namespace vscanner {

// One fixed image, as a test places it: every capture is that image with fresh noise.
class StillImage : public PlatenContent {
public:
    explicit StillImage(const unsigned char *image);
    void capture(unsigned capture, unsigned frame, unsigned char *image) override;

private:
    std::vector<unsigned char> m_image;
};

} // namespace vscanner
