#include "PrintFolder.h"

#include "PrintImage.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace fpeval {

bool loadPrintFolder(const std::string &dir, std::vector<Print> &prints, std::string &error,
                     double scale) {
    prints.clear();
    const QDir folder(QString::fromStdString(dir));
    if (!folder.exists()) {
        error = "no such folder: " + dir;
        return false;
    }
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
        if (!fpsim::loadPrintImage(folder.filePath(file), p.image, why, scale)) {
            error = why.toStdString();
            return false;
        }
        prints.push_back(std::move(p));
    }
    if (prints.empty()) {
        error = "no <finger>_<impression>.(png|tif|tiff|pgm) images in " + dir;
        return false;
    }
    std::sort(prints.begin(), prints.end(), [](const Print &a, const Print &b) {
        return a.finger != b.finger ? a.finger < b.finger : a.impression < b.impression;
    });
    return true;
}

std::string setNameOf(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    const std::size_t slash = dir.rfind('/');
    return slash == std::string::npos ? dir : dir.substr(slash + 1);
}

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
    for (std::size_t i = 0; i < prints.size(); ++i)
        first.emplace(prints[i].finger, i);
    std::vector<Pair> out;
    for (std::size_t i = 0; i < prints.size(); ++i)
        for (const auto &f : first)
            if (f.first != prints[i].finger)
                out.push_back({i, f.second});
    return out;
}

} // namespace fpeval
