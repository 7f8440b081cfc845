// Our 512-byte finger template.
//
//   byte 0-1  magic 'F' 'S'
//   byte 2    format version (1)
//   byte 3    minutiae count n, at most 126
//   byte 4    1: a finger is present (what the station checks)
//   byte 5    finger position code, as given
//   byte 6    quality of the image it was made from
//   byte 7    checksum: low byte of the sum of bytes 8 .. 8+4n-1, plus n
//   byte 8..  n records of 4 bytes: x; y low byte; (y bit 8) | (type << 1) | (quality << 2);
//             angle in 1/256 of a full turn
//   rest      zero
#pragma once

#include "fpsim/Minutia.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fpsim {

constexpr std::size_t kTemplateSize = 512;
constexpr std::size_t kTemplatePresentOffset = 4;
constexpr std::size_t kTemplateFingerCodeOffset = 5;

// Writes a template of the given minutiae (the first 126 at most) into out[512].
void encodeTemplate(const std::vector<Minutia> &minutiae, std::uint8_t fingerCode,
                    std::uint8_t imageQuality, std::uint8_t out[kTemplateSize]);
// Reads the minutiae of a template. False for anything that is not a valid template of ours.
bool decodeTemplate(const std::uint8_t tmpl[kTemplateSize], std::vector<Minutia> &minutiae);

// Extracts the image's minutiae and writes its template. False (out zeroed) when the image
// yields too few minutiae to be worth matching.
bool makeTemplate(const std::uint8_t *image, std::uint8_t fingerCode,
                  std::uint8_t out[kTemplateSize]);

} // namespace fpsim
