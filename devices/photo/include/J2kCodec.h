// JPEG 2000 codestreams (raw J2K) in memory, through OpenJPEG. Part of photo_codec.
// OpenJPEG's messages are silenced: a bad codestream is an ordinary result, not noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vphoto {

enum class DecodeResult { Ok, Undecodable, WrongSize };

// Decodes `size` bytes holding exactly one codestream into a photo: 102 x 126 pixels of
// red, green, blue, top row first (VPHOTO_RGB_SIZE bytes in `rgb`). The header is checked
// before any pixel is decoded, so a codestream that claims another size costs nothing.
// `rgb` is written only on Ok.
DecodeResult decodePhotoCodestream(const std::uint8_t *data, std::size_t size, std::uint8_t *rgb);

struct J2kEncodeOptions {
    int resolutions = 5;   // wavelet resolution levels
    double ratio = 0;      // compression ratio for the rate allocator; 0: no rate limit
    bool lossless = false; // reversible 5/3 wavelet (ratio is ignored)
};

// Encodes an 8-bit picture of `components` (1 or 3) interleaved samples a pixel, top row
// first, into one codestream without comment segment. Returns false if OpenJPEG fails.
bool encodeJ2k(const std::uint8_t *samples, int width, int height, int components,
               const J2kEncodeOptions &options, std::vector<std::uint8_t> &codestream);

} // namespace vphoto
