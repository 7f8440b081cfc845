// Impressions of a master finger on the scanner, and the empty platen.
#pragma once

#include "fpsim/Image.h"
#include "fpsim/MasterFingerprint.h"

#include <cstdint>

namespace fpsim {

struct ImpressionParams {
    float shiftX = 0.0f; // translation of the finger on the platen, pixels
    float shiftY = 0.0f;
    float rotationDeg = 0.0f;   // rotation of the finger, degrees (realistic: within +-20)
    float distortion = 0.0f;    // elastic skin distortion at the contact border, pixels
    float pressure = 0.0f;      // -1 dry (thin, broken ridges) .. 0 normal .. +1 wet (thick ridges)
    float contact = 1.0f;       // contact area: 1 full touch, towards 0 a tip barely touching
    float contactShiftX = 0.0f; // partial contact: centre of the touching area in the finger
    float contactShiftY = 0.0f; // frame, relative to the finger centre, pixels
    float darkness = 1.0f;      // ridge contrast: 1 firm, towards 0 a light touch
    float noise = 4.0f;         // sensor noise, standard deviation in grey levels
};

// A realistic good-to-difficult impression as a holder places a finger (deterministic).
ImpressionParams randomImpressionParams(std::uint64_t seed);
// A light or partial touch: a finger that does not yet press down properly.
ImpressionParams lightTouchParams(std::uint64_t seed);
// The same placement while the finger settles: progress 0 just touching .. 1 settled.
ImpressionParams settlingParams(const ImpressionParams &settled, float progress);

Image renderImpression(const MasterFingerprint &master, const ImpressionParams &params,
                       std::uint64_t seed);
// A scanner with nothing on it: light, with mild noise and shading.
Image emptyPlaten(std::uint64_t seed);

} // namespace fpsim
