// An impression: the finger frame is placed on the platen (shift, rotation), the skin
// stretches towards the border of the contact area, the touching area is an ellipse of the
// fingertip, pressure decides ridge width and breaks, and the sensor adds blur and noise.
#include "fpsim/Impression.h"

#include "Filters.h"
#include "ValueNoise.h"
#include "fpsim/Rng.h"

#include <algorithm>
#include <cmath>

namespace fpsim {

namespace {

// Where the finger centre sits on the platen without any shift.
constexpr float kPlatenCentreX = 128.0f;
constexpr float kPlatenCentreY = 195.0f;
constexpr float kBackground = 236.0f;
constexpr float kRidgeGrey = 30.0f;

// Cubic ramp from 0 to 1 that is flat at both ends; 0.25 of the way gives 0.156. lo and hi must
// differ, as their distance is the divisor.
float smoothstep(float lo, float hi, float v) {
    const float t = std::clamp((v - lo) / (hi - lo), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

void blur121(std::vector<float> &img, int w, int h) {
    std::vector<float> tmp(img.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            // The comparisons add 0 or 1 to the index, so a border pixel stands in for its own
            // missing neighbour.
            const float l = img[i - (x > 0)], r = img[i + (x < w - 1)];
            tmp[i] = 0.25f * (l + 2 * img[i] + r);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            const float u = tmp[y > 0 ? i - w : i], d = tmp[y < h - 1 ? i + w : i];
            img[i] = 0.25f * (u + 2 * tmp[i] + d);
        }
}

Image toImage(const std::vector<float> &grey, Rng &rng, float noise) {
    Image img;
    for (std::size_t i = 0; i < kImageSize; ++i) {
        const float v = grey[i] + noise * float(rng.normal());
        // Clamping comes before the cast, because noise can push a value outside 0 to 255 and the
        // narrowing would wrap it.
        img.pixels[i] = std::uint8_t(std::clamp(std::lround(v), 0l, 255l));
    }
    return img;
}

std::vector<float> shadedBackground(Rng &rng) {
    ValueNoise shade(rng, 120.0f, kImageWidth, kImageHeight);
    const float level = kBackground + float(rng.uniform(-4.0, 4.0));
    std::vector<float> grey(kImageSize);
    for (int y = 0; y < kImageHeight; ++y)
        for (int x = 0; x < kImageWidth; ++x)
            grey[std::size_t(y) * kImageWidth + x] = level + 3.0f * shade.at(float(x), float(y));
    return grey;
}

} // namespace

ImpressionParams randomImpressionParams(std::uint64_t seed) {
    // Each function here mixes its own constant into the seed, so equal seeds do not share one
    // random sequence. The order of the draws below is part of the result: moving one changes the
    // parameters a seed yields.
    Rng rng(seed ^ 0x5851F42D4C957F2Dull);
    ImpressionParams p;
    p.shiftX = float(rng.uniform(-25.0, 25.0));
    p.shiftY = float(rng.uniform(-25.0, 25.0));
    p.rotationDeg = float(rng.uniform(-20.0, 20.0));
    p.distortion = float(rng.uniform(2.0, 9.0));
    p.pressure = float(rng.uniform(-0.8, 0.8));
    p.contact = float(rng.uniform(0.7, 1.0));
    p.contactShiftX = float(rng.uniform(-15.0, 15.0));
    p.contactShiftY = float(rng.uniform(-15.0, 15.0));
    p.darkness = float(rng.uniform(0.6, 1.0));
    p.noise = float(rng.uniform(3.0, 9.0));
    return p;
}

ImpressionParams lightTouchParams(std::uint64_t seed) {
    Rng rng(seed ^ 0x14057B7EF767814Full);
    // Starts from a full random set and then overrides three fields with ranges that lie below or
    // at the low end of the usual ones. Placement, distortion and noise stay as drawn.
    ImpressionParams p = randomImpressionParams(rng.next());
    p.contact = float(rng.uniform(0.3, 0.5));
    p.darkness = float(rng.uniform(0.3, 0.45));
    p.pressure = float(rng.uniform(-0.8, -0.4));
    return p;
}

// Scales contact and darkness from 40% up to the settled values and raises pressure by 0.6 along
// the way, leaving placement untouched so the finger does not jump between frames. Halfway, a
// contact of 0.9 becomes 0.63 and a pressure of 0.2 becomes -0.1.
ImpressionParams settlingParams(const ImpressionParams &settled, float progress) {
    const float t = std::clamp(progress, 0.0f, 1.0f);
    ImpressionParams p = settled;
    p.contact = settled.contact * (0.4f + 0.6f * t);
    p.darkness = settled.darkness * (0.4f + 0.6f * t);
    p.pressure = settled.pressure - 0.6f * (1.0f - t);
    return p;
}

// Works backwards: each sensor pixel is mapped into the finger frame, where the ridge pattern is
// sampled, so the output has no holes. Ink is subtracted from the shaded background, then blur and
// noise follow.
Image renderImpression(const MasterFingerprint &master, const ImpressionParams &params,
                       std::uint64_t seed) {
    Rng rng(seed ^ 0xA0761D6478BD642Full);
    std::vector<float> grey = shadedBackground(rng);
    // A master whose ridge map does not have the expected size renders as an empty platen instead
    // of being sampled.
    if (master.ridge.size() != std::size_t(MasterFingerprint::kWidth) * MasterFingerprint::kHeight)
        return toImage(grey, rng, std::max(params.noise, 0.0f));

    const int fw = MasterFingerprint::kWidth, fh = MasterFingerprint::kHeight;
    // These fields share one generator with the background and the final noise, so reordering them
    // changes the image for a given seed.
    ValueNoise stretchX(rng, 70.0f, fw, fh), stretchY(rng, 70.0f, fw, fh);
    ValueNoise dryBreaks(rng, 7.0f, fw, fh), evenness(rng, 45.0f, fw, fh);

    const float rot = params.rotationDeg * kPi / 180.0f;
    const float c = std::cos(rot), s = std::sin(rot);
    // Contact 0 still leaves 30% of the full ellipse, which keeps the divisors a and b from
    // shrinking to zero.
    const float scale = 0.3f + 0.7f * std::clamp(params.contact, 0.0f, 1.0f);
    const float a = MasterFingerprint::kContactA * scale, b = MasterFingerprint::kContactB * scale;
    const float ecx = MasterFingerprint::kCentreX + params.contactShiftX;
    // A smaller contact area also moves its centre towards smaller y: at scale 0.65 by about 0.12
    // of b.
    const float ecy =
        MasterFingerprint::kCentreY + params.contactShiftY - 0.35f * (1.0f - scale) * b;
    // Firm pressure lowers the threshold, so more of the ridge profile counts as ink and ridges
    // widen; light pressure raises it and thins them.
    const float threshold = -0.45f * std::clamp(params.pressure, -1.0f, 1.0f);
    const float dryness = std::clamp(-params.pressure, 0.0f, 1.0f);
    const float depth = std::clamp(params.darkness, 0.0f, 1.0f) * (kBackground - kRidgeGrey);

    for (int y = 0; y < kImageHeight; ++y) {
        for (int x = 0; x < kImageWidth; ++x) {
            const float u = float(x) - (kPlatenCentreX + params.shiftX);
            const float v = float(y) - (kPlatenCentreY + params.shiftY);
            // Undoes the shift first and then the rotation, the reverse of placing the finger.
            float fx = MasterFingerprint::kCentreX + c * u + s * v;
            float fy = MasterFingerprint::kCentreY - s * u + c * v;
            const float ex = (fx - ecx) / a, ey = (fy - ecy) / b;
            const float rho = std::sqrt(ex * ex + ey * ey);
            // Ink fades in over about 5 pixels inside the ellipse, measured along its x axis;
            // pixels outside keep the background.
            const float edge = std::clamp((1.0f - rho) * a / 5.0f, 0.0f, 1.0f);
            if (edge <= 0.0f)
                continue;
            // Skin stretch grows from the centre of contact towards its border.
            const float amount = params.distortion * std::min(1.0f, rho * rho);
            // Both offsets are read at the unstretched position, so fx must not be overwritten
            // until sy is known.
            const float sx = fx + amount * stretchX.at(fx, fy);
            const float sy = fy + amount * stretchY.at(fx, fy);
            fx = sx;
            fy = sy;
            float ink = smoothstep(threshold - 0.35f, threshold + 0.35f, master.sample(fx, fy));
            // The cut-off rises with dryness, from -0.6 at 0.5 to -0.2 at 1, so lighter pressure
            // breaks more of the ridges. Breaks weaken the ink to 35% rather than removing it.
            if (dryness > 0.0f && dryBreaks.at(fx, fy) < -1.0f + 0.8f * dryness)
                ink *= 0.35f;
            ink *= 0.8f + 0.2f * evenness.at(fx, fy);
            ink *= edge * (0.8f + 0.2f * (1.0f - rho * rho));
            grey[std::size_t(y) * kImageWidth + x] -= depth * ink;
        }
    }
    // Blurring comes before the noise in toImage, so the noise stays independent from pixel to
    // pixel.
    blur121(grey, kImageWidth, kImageHeight);
    if (params.pressure > 0.3f)
        blur121(grey, kImageWidth, kImageHeight);
    return toImage(grey, rng, std::max(params.noise, 0.0f));
}

Image emptyPlaten(std::uint64_t seed) {
    Rng rng(seed ^ 0x9FB21C651E98DF25ull);
    std::vector<float> grey = shadedBackground(rng);
    return toImage(grey, rng, 2.0f);
}

} // namespace fpsim
