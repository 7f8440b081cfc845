// Fingerprint images from files, fitted to the station's 256 x 360 frame at their own
// resolution (500 dpi): cut around the finger, as our libfprint adapter cuts a sensor's image
// for the station, or padded; never scaled, so that the ridge period stays what the sensor saw.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace fpsim {

// Files larger than this are refused before they are read.
constexpr qint64 kMaxPrintFileBytes = 32ll * 1024 * 1024;
// Images wider or taller than this are refused before they are decoded.
constexpr int kMaxPrintSide = 4096;

// Reads a regular file (PNG, TIFF, PGM, BMP, JPEG: whatever Qt's image plugins read), turns it
// grey and fits it into `out` (92160 bytes). Padding takes the mean grey of the image's
// outermost rows and columns, so it looks like the platen around the finger. False with a
// reason in `error` for a missing, non-regular, oversized or unreadable file. A `scale` other
// than 1 resamples the image first (as our libfprint adapter brings a sensor's image to 500 dpi),
// for measuring what another resolution would do: 0.85 shows 500 dpi prints as a 425 dpi sensor
// would, or finer-ridged fingers.
bool loadPrintImage(const QString &path, std::vector<std::uint8_t> &out, QString &error,
                    double scale = 1.0);
// The same, the image (once resampled) first cut to a smaller platen of `cropWidth` x
// `cropHeight` pixels around the finger (see cutAroundFinger), so that a small sensor can be
// judged on prints of a larger one. A side of 0 or less is left whole.
bool loadPrintImage(const QString &path, std::vector<std::uint8_t> &out, QString &error,
                    double scale, int cropWidth, int cropHeight);

// Cuts a grey image (rows top to bottom, `stride` bytes a row) to at most `cropWidth` x
// `cropHeight` pixels centred on the finger (the centre our libfprint adapter frames on), moved
// back within the image where the finger lies near its edge; a side the image does not exceed
// (or one of 0 or less) stays whole. `out` gets `width` x `height` bytes without padding.
void cutAroundFinger(const std::uint8_t *grey, int width, int height, int stride, int cropWidth,
                     int cropHeight, std::vector<std::uint8_t> &out, int &outWidth, int &outHeight);

// Fits a grey image of any size (rows top to bottom, `stride` bytes a row) into `out`: an image
// larger than the frame is cut around the finger (the blocks whose grey varies as ridges do),
// within the image; a smaller one is padded around its middle with the mean grey of its border.
// The empty frame for no image.
void fitToFrame(const std::uint8_t *grey, int width, int height, int stride,
                std::vector<std::uint8_t> &out);

} // namespace fpsim
