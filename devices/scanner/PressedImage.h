#pragma once

#include "PlatenContent.h"

#include <cstdint>
#include <vector>

namespace vscanner {

// A fingerprint image (from a file) played back as a finger put on the platen: only its
// centre touches at first, the touching area grows until the whole image shows, and it
// shifts by a pixel now and then, with fresh noise each time.
class PressedImage : public PlatenContent {
public:
    PressedImage(const unsigned char *image, std::uint64_t placement);
    void capture(unsigned capture, unsigned frame, unsigned char *image) override;

private:
    std::vector<unsigned char> m_image;
    std::uint64_t m_seed;
};

} // namespace vscanner
