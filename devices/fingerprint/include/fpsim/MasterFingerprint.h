// A synthetic finger: its ridge pattern over the whole fingertip, from which impressions are
// taken. Ridge period about 8-10 pixels, i.e. about 500 dpi.
#pragma once

#include <cstdint>
#include <vector>

namespace fpsim {

enum class FingerClass : std::uint8_t { Arch, TentedArch, LeftLoop, RightLoop, Whorl };
constexpr int kFingerClassCount = 5;

const char *fingerClassName(FingerClass cls);

struct MasterFingerprint {
    // Finger frame: the fingertip is centred at (centreX, centreY) with its top towards y = 0.
    static constexpr int kWidth = 288;
    static constexpr int kHeight = 400;
    static constexpr float kCentreX = 144.0f;
    static constexpr float kCentreY = 215.0f;
    // Contact ellipse of a full, firm touch (semi-axes in pixels).
    static constexpr float kContactA = 116.0f;
    static constexpr float kContactB = 178.0f;

    FingerClass fingerClass = FingerClass::Arch;
    std::uint64_t seed = 0;
    float ridgePeriod = 9.0f;
    // Ridge profile, kWidth x kHeight, row-major: positive on ridges, negative in valleys,
    // roughly sinusoidal across a ridge with amplitude about 1.
    std::vector<float> ridge;

    float sample(float x, float y) const; // bilinear, 0 outside
};

// Deterministic: the same seed and class always give the same finger.
MasterFingerprint generateMaster(std::uint64_t seed, FingerClass cls);

} // namespace fpsim
