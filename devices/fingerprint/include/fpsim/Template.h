// Our 512-byte finger template.
//
//   byte 0-1  magic 'F' 'S'
//   byte 2    format version (3; version 2, without secondary minutiae, and version 1, without
//             ridge counts either, are still read)
//   byte 3    minutiae count n, at most 72
//   byte 4    1: a finger is present (what the station checks)
//   byte 5    finger position code, as given
//   byte 6    quality of the image it was made from
//   byte 7    checksum: low byte of the sum of the bytes from 8 to the last record's, plus n
//   byte 8..  n records of 7 bytes: x; y low byte; (y bit 8) | (type << 1) | (quality << 2);
//             angle in 1/256 of a full turn; then 24 bits little-endian holding the ridge
//             counts to the minutia's 8 nearest neighbours (within 80 px), 3 bits each from
//             bit 0 (7: unknown)
//             (version 1: records of 4 bytes, up to 126, no ridge counts)
//   then      (version 3) the count m of secondary minutiae, what the extraction's clean-up
//             took away (Features::secondary), and m records of 4 bytes as the first four of
//             a minutia's: the most reliable first, as many as the rest of the 512 bytes holds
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

// Writes a template of the given minutiae (the first 72 at most) into out[512]. Their ridge
// counts are kept when the set fits whole (they refer to neighbours within it). The secondary
// minutiae fill what room is left, the most reliable first.
void encodeTemplate(const std::vector<Minutia> &minutiae, const std::vector<Minutia> &secondary,
                    std::uint8_t fingerCode, std::uint8_t imageQuality,
                    std::uint8_t out[kTemplateSize]);
void encodeTemplate(const std::vector<Minutia> &minutiae, std::uint8_t fingerCode,
                    std::uint8_t imageQuality, std::uint8_t out[kTemplateSize]);
// How many secondary minutiae a template holding this many minutiae has room for.
std::size_t secondaryRoom(std::size_t minutiae);
// Reads the minutiae of a template, and its secondary minutiae (none before version 3). False,
// both empty, for anything that is not a valid template of ours.
bool decodeTemplate(const std::uint8_t tmpl[kTemplateSize], std::vector<Minutia> &minutiae,
                    std::vector<Minutia> &secondary);
bool decodeTemplate(const std::uint8_t tmpl[kTemplateSize], std::vector<Minutia> &minutiae);

// Extracts the image's minutiae and writes its template. False (out zeroed) when the image
// yields too few minutiae to be worth matching.
bool makeTemplate(const std::uint8_t *image, std::uint8_t fingerCode,
                  std::uint8_t out[kTemplateSize]);

} // namespace fpsim
