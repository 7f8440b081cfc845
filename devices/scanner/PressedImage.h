#pragma once

#include "PlatenContent.h"

#include <cstdint>
#include <vector>

namespace vscanner {

// A fingerprint image (from a file) played back as a finger put on the platen. Each placement
// is a fresh impression of it: shifted, slightly rotated and pressed a little harder or
// lighter than the picture, as a finger never lands twice the same way. Within a placement
// only the finger's centre touches at first, the touching area grows until the whole image
// shows, and it shifts by a pixel now and then, with fresh noise each time.
class PressedImage : public PlatenContent {
public:
    PressedImage(const unsigned char *image, std::uint64_t placement);
    void capture(unsigned capture, unsigned frame, unsigned char *image) override;

private:
    std::vector<unsigned char> m_image; // the impression of this placement
    std::uint64_t m_seed;
};

} // namespace vscanner
