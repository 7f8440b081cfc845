#pragma once

#include "PlatenContent.h"

#include "fpsim/Impression.h"
#include "fpsim/MasterFingerprint.h"

#include <cstdint>
#include <memory>

namespace vscanner {

// A finger put on the platen: every capture is a fresh impression of its master. It
// touches lightly at first and presses down over the first captures (contact and ridge
// contrast grow), then stays settled, moving a little from capture to capture.
class LiveFinger : public PlatenContent {
public:
    // `placement` seeds where and how the finger lies: each placement differs.
    LiveFinger(std::shared_ptr<const fpsim::MasterFingerprint> master, std::uint64_t placement);
    void capture(unsigned capture, unsigned frame, unsigned char *image) override;

private:
    std::shared_ptr<const fpsim::MasterFingerprint> m_master;
    fpsim::ImpressionParams m_settled;
    std::uint64_t m_seed;
};

} // namespace vscanner
