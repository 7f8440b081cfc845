#include "LiveFinger.h"

#include "SensorNoise.h"
#include "VirtualScanner.h"

#include "fpsim/Rng.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vscanner {

namespace {

// Progress of the touch in the captures before the finger has settled (0 just touching,
// 1 settled). A light touch grades between the empty platen and a good image, so the
// station sees the quality climb and then jump once the finger is pressed down.
constexpr float kSettling[] = {0.0f, 0.1f, 0.2f, 0.3f};
static_assert(std::size(kSettling) + 1 == VSCANNER_SETTLE_CAPTURES, "settled capture");

// How a holder asked to press the finger flat places it: realistic, but no smudge.
fpsim::ImpressionParams cooperativePlacement(std::uint64_t seed) {
    fpsim::ImpressionParams p = fpsim::randomImpressionParams(seed);
    p.rotationDeg *= 0.6f;
    p.distortion = std::min(p.distortion, 6.0f);
    p.pressure = std::clamp(p.pressure, -0.4f, 0.5f);
    p.contact = std::max(p.contact, 0.85f);
    p.darkness = std::max(p.darkness, 0.8f);
    p.noise = std::min(p.noise, 6.0f);
    return p;
}

} // namespace

LiveFinger::LiveFinger(std::shared_ptr<const fpsim::MasterFingerprint> master,
                       std::uint64_t placement)
    : m_master(std::move(master)),
      m_settled(cooperativePlacement(placement * 0x9E3779B97F4A7C15ull + m_master->seed)),
      m_seed(placement ^ (m_master->seed << 20)) {}

void LiveFinger::capture(unsigned capture, unsigned frame, unsigned char *image) {
    const float progress = capture < std::size(kSettling) ? kSettling[capture] : 1.0f;
    fpsim::ImpressionParams p = fpsim::settlingParams(m_settled, progress);
    fpsim::Rng jitter(m_seed + capture);
    p.shiftX += static_cast<float>(jitter.uniform(-1.5, 1.5));
    p.shiftY += static_cast<float>(jitter.uniform(-1.5, 1.5));
    p.rotationDeg += static_cast<float>(jitter.uniform(-1.0, 1.0));
    // The same skin (distortion field) every capture; the sensor's noise is fresh.
    const fpsim::Image rendered = fpsim::renderImpression(*m_master, p, m_seed);
    std::memcpy(image, rendered.data(), VSCANNER_IMAGE_SIZE);
    addSensorNoise(frame, image);
}

} // namespace vscanner
