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

// How every print of a set is read: resampled by `scale`, then cut to a smaller platen of
// cropWidth x cropHeight pixels around the finger (0: not cut), then fitted to the frame.
struct LoadOptions {
    double scale = 1.0;
    int cropWidth = 0, cropHeight = 0;
};

enum class OptionParse { NotOurs, Taken, Bad };

// Reads `--scale F` (0.5-2) or `--crop W H` (1-2000 each) at argv[i] into `options`, moving `i`
// past its values. NotOurs for any other argument; Bad (with `error`) for a missing or bad value.
OptionParse parseLoadOption(int argc, char **argv, int &i, LoadOptions &options,
                            std::string &error);

// What the tools' usage lines say of those options.
constexpr const char *kLoadOptionsUsage = "[--scale F] [--crop W H]";

// What a set's name gets for them: " x0.85", " crop 300x300", both, or nothing.
std::string loadOptionsSuffix(const LoadOptions &options);

// Every file of the folder named <finger>_<impression>.(png|tif|tiff|pgm), sorted by finger
// then impression. False when the folder cannot be read, an image cannot be read, or no
// print is found. Each image is resampled by `scale` first (see loadPrintImage).
bool loadPrintFolder(const std::string &dir, std::vector<Print> &prints, std::string &error,
                     double scale = 1.0);
bool loadPrintFolder(const std::string &dir, std::vector<Print> &prints, std::string &error,
                     const LoadOptions &options);

// A set's name: the last component of its folder's path.
std::string setNameOf(std::string dir);

// Each impression's image against the template of every other impression of its finger.
std::vector<Pair> genuinePairs(const std::vector<Print> &prints);
// Each image against the template of the first impression of every other finger.
std::vector<Pair> impostorPairs(const std::vector<Print> &prints);

} // namespace fpeval
