// Writes one impression of a generated finger as a PGM image, and optionally its template.
//
//   fpsim-print --seed N [--class arch|tented|left|right|whorl] [--impression K]
//               [--light | --empty | --clean] [--finger-code C] [--template FILE]
//               [--minutiae FILE.ppm] OUT.pgm
#include "fpsim/fpsim.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: fpsim-print --seed N [--class arch|tented|left|right|whorl]\n"
                 "                   [--impression K] [--light | --empty | --clean]\n"
                 "                   [--finger-code C] [--template FILE] [--minutiae FILE.ppm]\n"
                 "                   OUT.pgm\n"
                 "Writes impression K (default 0) of finger N as a 256 x 360 PGM; with\n"
                 "--template also writes the 512-byte template made from that impression, with\n"
                 "--minutiae a colour copy with the extracted minutiae marked.\n");
}

// Matching is exact and case-sensitive. When no entry matches, `cls` keeps its old value and the
// caller decides what false means; main treats it as a usage error.
bool parseClass(const char *name, fpsim::FingerClass &cls) {
    const struct {
        const char *name;
        fpsim::FingerClass cls;
    } table[] = {{"arch", fpsim::FingerClass::Arch},
                 {"tented", fpsim::FingerClass::TentedArch},
                 {"left", fpsim::FingerClass::LeftLoop},
                 {"right", fpsim::FingerClass::RightLoop},
                 {"whorl", fpsim::FingerClass::Whorl}};
    for (const auto &e : table)
        if (std::strcmp(name, e.name) == 0) {
            cls = e.cls;
            return true;
        }
    return false;
}

// The image in colour with its minutiae drawn: endings red, bifurcations blue, each with a
// short stroke along its direction.
std::vector<std::uint8_t> markMinutiae(const fpsim::Image &image) {
    const int w = fpsim::kImageWidth, h = fpsim::kImageHeight;
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    // Equal red, green and blue keep the grey of the print, so the pure red and blue marks stand
    // out. The loop relies on kImageSize being w * h, the pixel count that rgb was sized for.
    for (std::size_t i = 0; i < fpsim::kImageSize; ++i)
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = image.pixels[i];
    auto plot = [&](int x, int y, bool ending) {
        // Marks of minutiae near the border reach past the edge. Without this test an x of -1
        // would colour the end of the row above, and a y of -1 would write before the buffer.
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        // Rows are packed without padding: in a 256-pixel row, x = 2, y = 1 gives (256 + 2) * 3 =
        // byte 774.
        std::uint8_t *p = &rgb[(std::size_t(y) * w + x) * 3];
        p[0] = ending ? 255 : 0;
        p[1] = 0;
        p[2] = ending ? 0 : 255;
    };
    // Extraction works on the grey image, not on rgb, so marks already drawn cannot influence it.
    for (const fpsim::Minutia &m : fpsim::extractMinutiae(image.data())) {
        const bool ending = m.type == fpsim::MinutiaType::Ending;
        // Draws the four sides of a 7 x 7 square around the minutia and leaves the 5 x 5 pixels
        // inside visible. The corners are plotted twice, with the same colour.
        for (int d = -3; d <= 3; ++d) {
            plot(int(m.x) + d, int(m.y) - 3, ending);
            plot(int(m.x) + d, int(m.y) + 3, ending);
            plot(int(m.x) - 3, int(m.y) + d, ending);
            plot(int(m.x) + 3, int(m.y) + d, ending);
        }
        // The stroke starts at radius 4, just outside the square, and ends at 13. With angle 0 at
        // (100, 50) it covers (104, 50) to (113, 50). Since y counts rows downwards, a positive
        // sine leads down the picture.
        for (int r = 4; r < 14; ++r)
            plot(int(std::lround(m.x + r * std::cos(m.angle))),
                 int(std::lround(m.y + r * std::sin(m.angle))), ending);
    }
    return rgb;
}

// Replaces the file at `path` with the optional header text followed by `size` raw bytes. Binary
// mode keeps the bytes unchanged on every platform. A false result can leave a partly written file
// behind.
bool writeFile(const std::string &path, const void *data, std::size_t size, const char *header) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = !header || std::fputs(header, f) >= 0;
    ok = ok && std::fwrite(data, 1, size, f) == size;
    // fclose comes first in the expression so that the file is closed even after a failed write.
    // It also flushes buffered data, so a full disk may only show up here.
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv) {
    unsigned long long seed = 1;
    bool haveClass = false, light = false, empty = false, clean = false;
    fpsim::FingerClass cls = fpsim::FingerClass::Arch;
    unsigned impression = 0;
    // Kept as an int so that the range check after the loop sees values such as 300 or -1 before
    // the code is narrowed to a byte.
    int fingerCode = 11;
    std::string templatePath, markPath, out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but comes last matches no branch and ends in the usage
        // error. A value is taken as it stands, even if it begins with a dash.
        const bool hasValue = i + 1 < argc;
        if (a == "--seed" && hasValue)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--class" && hasValue) {
            if (!parseClass(argv[++i], cls)) {
                usage();
                return 2;
            }
            haveClass = true;
        } else if (a == "--impression" && hasValue)
            impression = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--finger-code" && hasValue)
            fingerCode = std::atoi(argv[++i]);
        else if (a == "--template" && hasValue)
            templatePath = argv[++i];
        else if (a == "--minutiae" && hasValue)
            markPath = argv[++i];
        else if (a == "--light")
            light = true;
        else if (a == "--empty")
            empty = true;
        else if (a == "--clean")
            clean = true;
        else if (!a.empty() && a[0] != '-' && out.empty())
            out = a;
        else {
            // Unknown options, a second output name and an empty argument all end here.
            usage();
            return 2;
        }
    }
    if (out.empty() || fingerCode < 0 || fingerCode > 255) {
        usage();
        return 2;
    }
    // Deriving the class from the seed gives the same finger on every run without --class. The
    // remainder lies in 0 .. kFingerClassCount - 1.
    if (!haveClass)
        cls = fpsim::FingerClass(seed % fpsim::kFingerClassCount);

    // The multiplier keeps the impressions of neighbouring fingers apart: finger 1, impression 2
    // gives 1000005, while finger 2, impression 0 gives 2000006. The unsigned arithmetic wraps for
    // huge seeds.
    const std::uint64_t impressionSeed = seed * 1000003ull + impression;
    fpsim::Image image;
    // --empty takes precedence over --light and --clean, and no finger is generated for it.
    if (empty) {
        image = fpsim::emptyPlaten(impressionSeed);
    } else {
        // The master gets the finger's seed and class but not the impression number, so different
        // values of K show the same finger.
        const fpsim::MasterFingerprint master = fpsim::generateMaster(seed, cls);
        // With --clean the parameters keep their defaults. --light wins if both are given.
        fpsim::ImpressionParams params;
        if (light)
            params = fpsim::lightTouchParams(impressionSeed);
        else if (!clean)
            params = fpsim::randomImpressionParams(impressionSeed);
        image = fpsim::renderImpression(master, params, impressionSeed);
    }
    char header[64];
    std::snprintf(header, sizeof header, "P5\n%d %d\n255\n", fpsim::kImageWidth,
                  fpsim::kImageHeight);
    // The image is written before the optional outputs, so it stays on disk when one of those
    // fails.
    if (!writeFile(out, image.data(), image.pixels.size(), header)) {
        std::fprintf(stderr, "fpsim-print: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: finger %llu (%s), impression %u, quality %u\n", out.c_str(), seed,
                fpsim::fingerClassName(cls), impression, fpsim::qualityScore(image.data()));
    if (!markPath.empty()) {
        const std::vector<std::uint8_t> rgb = markMinutiae(image);
        std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", fpsim::kImageWidth,
                      fpsim::kImageHeight);
        if (!writeFile(markPath, rgb.data(), rgb.size(), header)) {
            std::fprintf(stderr, "fpsim-print: cannot write %s\n", markPath.c_str());
            return 1;
        }
    }
    if (!templatePath.empty()) {
        std::uint8_t tmpl[fpsim::kTemplateSize];
        // The cast loses nothing because the code was checked to be 0 to 255.
        if (!fpsim::makeTemplate(image.data(), std::uint8_t(fingerCode), tmpl)) {
            std::fprintf(stderr, "fpsim-print: too few minutiae for a template\n");
            return 1;
        }
        if (!writeFile(templatePath, tmpl, sizeof tmpl, nullptr)) {
            std::fprintf(stderr, "fpsim-print: cannot write %s\n", templatePath.c_str());
            return 1;
        }
        std::printf("%s: %u minutiae, finger code %d\n", templatePath.c_str(), tmpl[3], fingerCode);
    }
    return 0;
}
