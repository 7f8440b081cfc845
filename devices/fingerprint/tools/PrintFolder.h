// A folder of prints named <finger>_<impression>.<ext>, and the FVC comparison pairs on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fpeval {

struct Print {
    std::string name;   // file name
    std::string finger; // the part before '_'
    int impression = 0;
    std::vector<std::uint8_t> image; // 256 x 360, fitted as loadPrintImage does
};

struct Pair {
    std::size_t probe;   // image
    std::size_t gallery; // template
};

// Every file of the folder named <finger>_<impression>.(png|tif|tiff|pgm), sorted by finger
// then impression. False when the folder cannot be read, an image cannot be read, or no
// print is found. Each image is resampled by `scale` first (see loadPrintImage).
bool loadPrintFolder(const std::string &dir, std::vector<Print> &prints, std::string &error,
                     double scale = 1.0);

// A set's name: the last component of its folder's path.
std::string setNameOf(std::string dir);

// Each impression's image against the template of every other impression of its finger.
std::vector<Pair> genuinePairs(const std::vector<Print> &prints);
// Each image against the template of the first impression of every other finger.
std::vector<Pair> impostorPairs(const std::vector<Print> &prints);

} // namespace fpeval
