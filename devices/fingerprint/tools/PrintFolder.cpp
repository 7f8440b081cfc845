/*
 * Reads a folder of print images into a list and builds the genuine and impostor pairs to compare,
 * along with the command-line options that shape the loading. parseLoadOption fills a LoadOptions,
 * which loadPrintFolder applies to every image and loadOptionsSuffix turns into a label. Pairs are
 * indices into the loaded list, so it must keep its order once they are made. impostorPairs also
 * relies on the sorting done by loadPrintFolder.
 */
#include "PrintFolder.h"

#include "PrintImage.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace fpeval {

namespace {

// A whole decimal number from `low` to `high`, nothing after it.
bool readSide(const char *text, int low, int high, int &out) {
    // strtol reports overflow only through errno, so it is cleared first. The range is checked on
    // the long, before narrowing to int, and out is written only on success.
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < low || v > high)
        return false;
    out = int(v);
    return true;
}

} // namespace

OptionParse parseLoadOption(int argc, char **argv, int &i, LoadOptions &options,
                            std::string &error) {
    const std::string a = argv[i];
    if (a == "--scale") {
        char *end = nullptr;
        const double v = i + 1 < argc ? std::strtod(argv[i + 1], &end) : 0.0;
        // The range test is negated so that a NaN, which strtod accepts, fails it as well. The
        // argc test comes first because end is still null when there is no value.
        if (i + 1 >= argc || end == argv[i + 1] || *end != '\0' || !(v >= 0.5 && v <= 2.0)) {
            error = "--scale takes 0.5 to 2";
            return OptionParse::Bad;
        }
        options.scale = v;
        i += 1;
        return OptionParse::Taken;
    }
    if (a == "--crop") {
        constexpr int kMaxSide = 2000;
        // Both sides are parsed into locals, so a bad height does not leave a new width in
        // options.
        int w = 0, h = 0;
        if (i + 2 >= argc || !readSide(argv[i + 1], 1, kMaxSide, w) ||
            !readSide(argv[i + 2], 1, kMaxSide, h)) {
            error = "--crop takes a width and a height of 1 to 2000 pixels";
            return OptionParse::Bad;
        }
        options.cropWidth = w;
        options.cropHeight = h;
        // Leaves i on the last value, for the caller's own loop increment to step past: --crop at
        // index 3 ends with i at 5, and the loop goes on at 6.
        i += 2;
        return OptionParse::Taken;
    }
    return OptionParse::NotOurs;
}

std::string loadOptionsSuffix(const LoadOptions &options) {
    char text[64] = "";
    int n = 0;
    if (options.scale != 1.0)
        n = std::snprintf(text, sizeof text, " x%.2f", options.scale);
    // n is the length of the scale text, or 0 without one, so the crop text follows it or starts
    // the buffer.
    if (options.cropWidth > 0 && options.cropHeight > 0)
        std::snprintf(text + n, sizeof text - std::size_t(n), " crop %dx%d", options.cropWidth,
                      options.cropHeight);
    return text;
}

bool loadPrintFolder(const std::string &dir, std::vector<Print> &prints, std::string &error,
                     double scale) {
    LoadOptions options;
    options.scale = scale;
    return loadPrintFolder(dir, prints, error, options);
}

bool loadPrintFolder(const std::string &dir, std::vector<Print> &prints, std::string &error,
                     const LoadOptions &options) {
    prints.clear();
    const QDir folder(QString::fromStdString(dir));
    if (!folder.exists()) {
        error = "no such folder: " + dir;
        return false;
    }
    // The finger part allows no underscore, so a_b_1.png is skipped, while 12_3.PNG gives finger
    // 12, impression 3. Four digits at most keep the impression within an int.
    const QRegularExpression name(
        QStringLiteral("^([A-Za-z0-9]+)_([0-9]{1,4})\\.(png|tif|tiff|pgm)$"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString &file : folder.entryList(QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch m = name.match(file);
        if (!m.hasMatch())
            continue;
        Print p;
        p.name = file.toStdString();
        p.finger = m.captured(1).toStdString();
        p.impression = m.captured(2).toInt();
        QString why;
        // One unreadable image fails the whole folder, and prints then holds only those read
        // before it.
        if (!fpsim::loadPrintImage(folder.filePath(file), p.image, why, options.scale,
                                   options.cropWidth, options.cropHeight)) {
            error = why.toStdString();
            return false;
        }
        prints.push_back(std::move(p));
    }
    if (prints.empty()) {
        error = "no <finger>_<impression>.(png|tif|tiff|pgm) images in " + dir;
        return false;
    }
    // Fingers compare as text, so 10 comes before 2, but impressions compare as numbers.
    std::sort(prints.begin(), prints.end(), [](const Print &a, const Print &b) {
        return a.finger != b.finger ? a.finger < b.finger : a.impression < b.impression;
    });
    return true;
}

std::string setNameOf(std::string dir) {
    // Trailing slashes go first, or sets/db1/ would give an empty name instead of db1.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    const std::size_t slash = dir.rfind('/');
    return slash == std::string::npos ? dir : dir.substr(slash + 1);
}

// Both orders of two prints are kept, since one serves as image and the other as template: 8
// impressions of a finger give 8 x 7 = 56 pairs.
std::vector<Pair> genuinePairs(const std::vector<Print> &prints) {
    std::vector<Pair> out;
    for (std::size_t i = 0; i < prints.size(); ++i)
        for (std::size_t j = 0; j < prints.size(); ++j)
            if (i != j && prints[i].finger == prints[j].finger)
                out.push_back({i, j});
    return out;
}

std::vector<Pair> impostorPairs(const std::vector<Print> &prints) {
    // Sorted: the first print of each finger is its first impression.
    std::map<std::string, std::size_t> first;
    // emplace leaves an existing entry alone, so the lowest index of each finger stays.
    for (std::size_t i = 0; i < prints.size(); ++i)
        first.emplace(prints[i].finger, i);
    std::vector<Pair> out;
    // Ten fingers with 8 impressions each give 80 x 9 = 720 pairs.
    for (std::size_t i = 0; i < prints.size(); ++i)
        for (const auto &f : first)
            if (f.first != prints[i].finger)
                out.push_back({i, f.second});
    return out;
}

} // namespace fpeval
