// A made-up cartoon portrait for test cards: nobody's face, drawn from ellipses.
#include "VirtualPhotoDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Channels run on the 0 to 255 scale but keep their fractions until vphoto_draw_portrait rounds
// them.
struct Rgb {
    double r, g, b;
};

// A t of 0 gives a and 1 gives b; t is not clamped, so callers keep it in that range.
Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb shade(Rgb c, double f) {
    return {c.r * f, c.g * f, c.b * f};
}

// Inside the ellipse centred at (cx, cy) with radii rx, ry: value below 1.
double ellipse(double x, double y, double cx, double cy, double rx, double ry) {
    // The squared distance in units of the radii: 0 at the centre, 1 on the rim, 4 at twice the
    // radius. The face and cheeks also use the value itself for shading.
    const double dx = (x - cx) / rx;
    const double dy = (y - cy) / ry;
    return dx * dx + dy * dy;
}

struct Look {
    Rgb skin, hair, clothes, backgroundTop, backgroundBottom, iris;
    double hairLength; // how far down the sides the hair reaches
};

// Picks each feature from its own bits of a hash, so a variant number gives the same look on every
// call. Variant 0 hashes to 0 and takes the first entry of each table; variant 1 takes skins[2]
// and backgrounds[2].
Look lookOf(int variant) {
    static const Rgb skins[] = {{236, 200, 170}, {215, 170, 130}, {180, 130, 95}, {245, 215, 190}};
    static const Rgb hairs[] = {
        {30, 25, 25}, {70, 45, 30}, {120, 80, 40}, {60, 60, 65}, {15, 15, 20}};
    static const Rgb clothes[] = {{40, 60, 120}, {30, 30, 35},  {120, 30, 40},
                                  {50, 100, 70}, {90, 90, 100}, {200, 200, 205}};
    static const Rgb backgrounds[][2] = {{{235, 240, 250}, {190, 210, 235}},
                                         {{250, 250, 250}, {220, 222, 225}},
                                         {{200, 225, 245}, {120, 170, 220}},
                                         {{245, 235, 225}, {215, 200, 185}}};
    static const Rgb irises[] = {{60, 40, 25}, {35, 30, 30}, {70, 90, 110}};
    // Unsigned multiplication wraps, so negative and large variants are well defined too.
    const std::uint32_t h = static_cast<std::uint32_t>(variant) * 2654435761u;
    Look look{};
    look.skin = skins[(h >> 3) % 4];
    look.hair = hairs[(h >> 7) % 5];
    look.clothes = clothes[(h >> 11) % 6];
    // Both ends of the gradient use the same shift, which keeps a background pair together.
    look.backgroundTop = backgrounds[(h >> 15) % 4][0];
    look.backgroundBottom = backgrounds[(h >> 15) % 4][1];
    look.iris = irises[(h >> 19) % 3];
    // Gives 52, 60, 68 or 76.
    look.hairLength = 52 + double((h >> 23) % 4) * 8;
    return look;
}

// The colour of the scene at a point (x to the right, y down, in pixels).
Rgb scene(const Look &k, double x, double y) {
    const double cx = VPHOTO_WIDTH / 2.0;
    // Painted from back to front: a later shape overwrites c, so the order of the tests decides
    // what covers what.
    Rgb c = mix(k.backgroundTop, k.backgroundBottom, y / VPHOTO_HEIGHT);

    // Hair behind the head.
    if (ellipse(x, y, cx, 50, 35, 42) < 1 && y < k.hairLength + 20)
        c = shade(k.hair, 0.85);
    // Shoulders and a collar opening.
    if (ellipse(x, y, cx, 146, 62, 44) < 1) {
        // Full brightness in the middle, falling towards the sides: 31 pixels out the factor is
        // 0.875.
        c = shade(k.clothes, 1.0 - 0.25 * std::abs(x - cx) / 62);
        // The opening narrows downwards: its half width is 5.5 pixels at y = 108 and about 1 just
        // above 118.
        if (y < 118 && std::abs(x - cx) < (118 - y) * 0.45 + 1)
            c = shade(k.skin, 0.9);
    }
    // Neck.
    if (std::abs(x - cx) < 11 && y > 70 && y < 112 && ellipse(x, y, cx, 146, 62, 44) >= 0.85)
        c = shade(k.skin, 0.82 + 0.1 * (1 - std::abs(x - cx) / 11));
    // Ears.
    if (ellipse(x, y, cx - 28, 57, 5, 8) < 1 || ellipse(x, y, cx + 28, 57, 5, 8) < 1)
        c = shade(k.skin, 0.9);
    // Face, lit from the upper left.
    const double face = ellipse(x, y, cx, 56, 27, 34);
    if (face < 1) {
        // Darker towards the rim and to the right: about 1.00 at the centre, 0.94 at the left edge
        // and 0.82 at the right edge.
        const double light = 1.02 - 0.12 * face - 0.06 * (x - cx + 8) / 27;
        c = shade(k.skin, std::clamp(light, 0.8, 1.05));
        // Cheeks.
        const double cheek =
            std::min(ellipse(x, y, cx - 15, 68, 6, 4), ellipse(x, y, cx + 15, 68, 6, 4));
        // The tint is strongest in the middle of a cheek and fades to nothing at its rim, so no
        // edge shows.
        if (cheek < 1)
            c = mix(c, {225, 120, 120}, 0.25 * (1 - cheek));
    }
    // Fringe over the forehead, with a parting.
    if (ellipse(x, y, cx, 40, 31, 24) < 1 && y < 34 + 3 * std::sin(x / 5.0) &&
        !(std::abs(x - (cx - 8)) < 0.8 && y > 18))
        c = k.hair;
    // Brows.
    if (ellipse(x, y, cx - 12, 46, 7, 1.6) < 1 || ellipse(x, y, cx + 12, 46, 7, 1.6) < 1)
        c = shade(k.hair, 1.1);
    // Eyes: white, iris, pupil, highlight.
    for (double ex : {cx - 12, cx + 12}) {
        if (ellipse(x, y, ex, 54, 6, 3.4) < 1) {
            c = {245, 245, 240};
            if (ellipse(x, y, ex, 54, 2.8, 2.8) < 1)
                c = k.iris;
            if (ellipse(x, y, ex, 54, 1.3, 1.3) < 1)
                c = {10, 10, 10};
            // Shifted left in both eyes, so that the light seems to come from one side.
            if (ellipse(x, y, ex - 1, 53, 0.6, 0.6) < 1)
                c = {255, 255, 255};
        }
    }
    // Nose: a soft shadow and the nostrils.
    if (ellipse(x, y, cx + 1.5, 63, 2.5, 7) < 1)
        c = shade(c, 0.9);
    if (ellipse(x, y, cx - 2.5, 70, 1.5, 1) < 1 || ellipse(x, y, cx + 2.5, 70, 1.5, 1) < 1)
        c = shade(k.skin, 0.6);
    // Mouth.
    const double lips = ellipse(x, y, cx, 78, 9, 3.2);
    if (lips < 1)
        c = std::abs(y - 78) < 0.5 ? Rgb{120, 50, 50} : Rgb{195, 95, 95};
    return c;
}

} // namespace

// Fills VPHOTO_RGB_SIZE bytes, top row first, in the order red, green, blue.
extern "C" void vphoto_draw_portrait(unsigned char *rgb, int variant) {
    if (rgb == nullptr)
        return;
    const Look look = lookOf(variant);
    constexpr int kSub = 4; // samples a pixel side: smooth edges
    for (int y = 0; y < VPHOTO_HEIGHT; ++y) {
        for (int x = 0; x < VPHOTO_WIDTH; ++x) {
            Rgb sum{0, 0, 0};
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel along each axis. A
                    // pixel with 4 of its 16 samples inside a shape gets a quarter of that shape's
                    // colour.
                    const Rgb s = scene(look, x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub);
                    sum = {sum.r + s.r, sum.g + s.g, sum.b + s.b};
                }
            }
            unsigned char *p = rgb + 3 * (y * VPHOTO_WIDTH + x);
            const double n = kSub * kSub;
            // The bounds are long because std::lround returns long and std::clamp needs one common
            // type.
            p[0] = static_cast<unsigned char>(std::clamp(std::lround(sum.r / n), 0L, 255L));
            p[1] = static_cast<unsigned char>(std::clamp(std::lround(sum.g / n), 0L, 255L));
            p[2] = static_cast<unsigned char>(std::clamp(std::lround(sum.b / n), 0L, 255L));
        }
    }
}
