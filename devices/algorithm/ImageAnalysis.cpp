#include "ImageAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>

namespace valgo {

namespace {

constexpr int Width = 256;
constexpr int Height = 360;
constexpr int Block = 16;
constexpr int Columns = Width / Block;           // 16
constexpr int Rows = 22;                         // 352 of the 360 rows
constexpr int Top = (Height - Rows * Block) / 2; // 4 rows left out top and bottom
constexpr int Blocks = Columns * Rows;           // 352
constexpr int Levels = 16;                       // orientation and phase steps
constexpr int SignatureOffset = 8;
constexpr int MaskBytes = Blocks / 8;
constexpr double Pi = 3.14159265358979323846;

// A block counts as print when its ridges are this clear and this contrasted.
constexpr double MinCoherence = 0.25;
constexpr double MinDeviation = 10.0;
// Contrast (standard deviation) at which a ridge block counts fully towards quality.
constexpr double FullDeviation = 35.0;
// Share of the image a well-placed print covers; such a print grades 100.
constexpr double FullCover = 0.50;

struct BlockInfo {
    bool print = false;
    double weight = 0; // coherence times contrast, 0 to 1
    int orientation = 0;
    int phase = 0;
};

int pixel(const unsigned char *image, int x, int y) {
    x = std::clamp(x, 0, Width - 1);
    y = std::clamp(y, 0, Height - 1);
    return image[y * Width + x];
}

int quantise(double angle, double range) {
    int level = static_cast<int>(std::lround(angle / range * Levels)) % Levels;
    return level < 0 ? level + Levels : level;
}

BlockInfo analyseBlock(const unsigned char *image, int column, int row) {
    const int x0 = column * Block, y0 = Top + row * Block;
    double sum = 0, sum2 = 0, gxx = 0, gyy = 0, gxy = 0;
    for (int y = y0; y < y0 + Block; ++y) {
        for (int x = x0; x < x0 + Block; ++x) {
            double v = pixel(image, x, y);
            sum += v;
            sum2 += v * v;
            double gx = pixel(image, x + 1, y) - pixel(image, x - 1, y);
            double gy = pixel(image, x, y + 1) - pixel(image, x, y - 1);
            gxx += gx * gx;
            gyy += gy * gy;
            gxy += gx * gy;
        }
    }
    const double n = Block * Block, mean = sum / n;
    const double deviation = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
    const double energy = gxx + gyy;
    const double coherence =
        energy > 0 ? std::sqrt((gxx - gyy) * (gxx - gyy) + 4 * gxy * gxy) / energy : 0;
    BlockInfo info;
    info.weight = coherence * std::min(1.0, deviation / FullDeviation);
    info.print = coherence >= MinCoherence && deviation >= MinDeviation;
    if (!info.print)
        return info;

    // Direction across the ridges, then the ridges' period and phase along it.
    const double normal = 0.5 * std::atan2(2 * gxy, gxx - gyy);
    const double nx = std::cos(normal), ny = std::sin(normal);
    const double cx = x0 + Block / 2.0, cy = y0 + Block / 2.0;
    std::complex<double> best;
    for (int period = 6; period <= 14; ++period) {
        std::complex<double> s;
        for (int y = y0; y < y0 + Block; ++y)
            for (int x = x0; x < x0 + Block; ++x)
                s += (pixel(image, x, y) - mean) *
                     std::polar(1.0, -2 * Pi * ((x - cx) * nx + (y - cy) * ny) / period);
        if (std::abs(s) > std::abs(best))
            best = s;
    }
    info.orientation = quantise(normal + Pi / 2, Pi);
    info.phase = quantise(std::arg(best) + Pi, 2 * Pi);
    return info;
}

std::array<BlockInfo, Blocks> analyse(const unsigned char *image) {
    std::array<BlockInfo, Blocks> blocks;
    for (int row = 0; row < Rows; ++row)
        for (int column = 0; column < Columns; ++column)
            blocks[row * Columns + column] = analyseBlock(image, column, row);
    return blocks;
}

void writeSignature(const std::array<BlockInfo, Blocks> &blocks, unsigned char *out) {
    std::memset(out, 0, MaskBytes + Blocks);
    for (int i = 0; i < Blocks; ++i) {
        if (!blocks[i].print)
            continue;
        out[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
        out[MaskBytes + i] =
            static_cast<unsigned char>(blocks[i].orientation << 4 | blocks[i].phase);
    }
}

bool hasSignature(const unsigned char *templ) {
    return templ[0] == 'V' && templ[1] == 'F' && templ[2] == 1;
}

int circularDistance(int a, int b) {
    int d = std::abs(a - b) % Levels;
    return std::min(d, Levels - d);
}

// Share of print blocks whose ridges run alike (orientation within one step) and lie
// alike (phase within a quarter period), of the blocks either signature holds.
float compareSignatures(const unsigned char *a, const unsigned char *b) {
    int countA = 0, countB = 0, agree = 0;
    for (int i = 0; i < Blocks; ++i) {
        bool inA = a[i / 8] >> (i % 8) & 1, inB = b[i / 8] >> (i % 8) & 1;
        countA += inA;
        countB += inB;
        if (!inA || !inB)
            continue;
        int va = a[MaskBytes + i], vb = b[MaskBytes + i];
        if (circularDistance(va >> 4, vb >> 4) <= 1 &&
            circularDistance(va & 15, vb & 15) <= Levels / 8)
            ++agree;
    }
    if (countA + countB == 0)
        return 0.0f;
    return static_cast<float>(2.0 * agree / (countA + countB));
}

} // namespace

unsigned char quality(const unsigned char *image) {
    double weight = 0;
    for (const BlockInfo &b : analyse(image))
        if (b.print)
            weight += b.weight;
    double q = 100.0 * weight / (FullCover * Blocks);
    return static_cast<unsigned char>(std::clamp(std::lround(q), 0L, 100L));
}

void extractTemplate(const unsigned char *image, unsigned char fingerCode, unsigned char *templ) {
    std::memset(templ, 0, 512);
    templ[0] = 'V';
    templ[1] = 'F';
    templ[2] = 1;
    templ[3] = quality(image);
    templ[4] = 1;
    templ[5] = fingerCode;
    writeSignature(analyse(image), templ + SignatureOffset);
}

float match(const unsigned char *image, const unsigned char *templ) {
    if (!hasSignature(templ))
        return 0.0f;
    unsigned char live[MaskBytes + Blocks];
    writeSignature(analyse(image), live);
    return compareSignatures(live, templ + SignatureOffset);
}

float matchTemplates(const unsigned char *first, const unsigned char *second) {
    if (!hasSignature(first) || !hasSignature(second))
        return 0.0f;
    return compareSignatures(first + SignatureOffset, second + SignatureOffset);
}

} // namespace valgo
