#include "ScannerStateWatch.h"

#include "LiveFinger.h"
#include "MasterCache.h"
#include "PressedImage.h"
#include "StateDir.h"
#include "VirtualScanner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vscanner {

namespace {

// The finger classes as the deck names them.
constexpr const char *kClassNames[] = {"arch", "tented-arch", "left-loop", "right-loop", "whorl"};

int classOf(const std::string &name) {
    for (int i = 0; i < fpsim::kFingerClassCount; ++i)
        if (name == kClassNames[i])
            return i;
    return -1;
}

// A binary PGM of 256 x 360 pixels with 255 as its largest value, as vdev writes it.
bool loadPgm(const std::string &path, std::vector<unsigned char> &pixels) {
    std::string data;
    if (!statedir::readFile(path, data, VSCANNER_IMAGE_SIZE + 64))
        return false;
    const std::string header =
        "P5\n" + std::to_string(VSCANNER_WIDTH) + " " + std::to_string(VSCANNER_HEIGHT) + "\n255\n";
    if (data.size() != header.size() + VSCANNER_IMAGE_SIZE ||
        data.compare(0, header.size(), header))
        return false;
    pixels.assign(data.begin() + static_cast<long>(header.size()), data.end());
    return true;
}

} // namespace

void ScannerStateWatch::attach(const std::string &dir) {
    detach();
    m_dir = dir;
    m_finger = statedir::FileWatch(dir.empty() ? std::string() : dir + "/scanner/finger");
    m_generation = -1;
    m_warned = false;
}

void ScannerStateWatch::detach() {
    removeStation();
    m_dir.clear();
}

bool ScannerStateWatch::usable() {
    const statedir::Safety safety = statedir::check(m_dir);
    if (safety != statedir::Safety::Safe && safety != statedir::Safety::Missing && !m_warned) {
        std::fprintf(stderr, "virtual scanner: state directory %s ignored: %s\n", m_dir.c_str(),
                     statedir::describe(safety).c_str());
        m_warned = true;
    }
    return safety == statedir::Safety::Safe;
}

std::unique_ptr<PlatenContent> ScannerStateWatch::loadFinger(const std::string &text,
                                                             unsigned long long generation) {
    const std::string image = statedir::valueOf(text, "image");
    if (!image.empty()) {
        std::vector<unsigned char> pixels;
        if (!loadPgm(image, pixels)) {
            std::fprintf(stderr, "virtual scanner: %s is not a 256 x 360 PGM\n", image.c_str());
            return nullptr;
        }
        return std::make_unique<PressedImage>(pixels.data(), generation);
    }
    const std::string seed = statedir::valueOf(text, "seed");
    const int fingerClass = classOf(statedir::valueOf(text, "class"));
    if (seed.empty() || fingerClass < 0)
        return nullptr;
    return std::make_unique<LiveFinger>(masterOf(std::strtoull(seed.c_str(), nullptr, 10),
                                                 static_cast<fpsim::FingerClass>(fingerClass)),
                                        generation);
}

ScannerStateWatch::Change ScannerStateWatch::poll() {
    Change change;
    if (m_dir.empty() || !m_finger.changed())
        return change;
    if (!usable()) {
        m_finger.forget(); // look again once the directory is fit
        return change;
    }
    std::string text;
    const bool placed = statedir::readFile(m_finger.path(), text, 4096);
    const std::string generation = statedir::valueOf(text, "generation");
    const long long number = placed && !generation.empty() ? std::atoll(generation.c_str()) : -1;
    if (placed && number == m_generation)
        return change; // rewritten, but the same placement
    m_generation = number;
    change.kind = Change::Lift;
    if (placed) {
        change.content = loadFinger(text, static_cast<unsigned long long>(number));
        if (change.content)
            change.kind = Change::Place;
    }
    return change;
}

void ScannerStateWatch::opened() {
    if (m_dir.empty() || !usable())
        return;
    mkdir((m_dir + "/scanner").c_str(), 0700);
    if (statedir::writeStation(m_dir + "/scanner/station"))
        m_stationWritten = true;
}

void ScannerStateWatch::closed() {
    removeStation();
}

void ScannerStateWatch::removeStation() {
    if (m_stationWritten)
        unlink((m_dir + "/scanner/station").c_str());
    m_stationWritten = false;
}

void ScannerStateWatch::captured(unsigned captures) {
    if (m_dir.empty() || !m_stationWritten)
        return;
    statedir::writeAtomically(m_dir + "/scanner/captures",
                              "generation=" + std::to_string(m_generation) +
                                  "\ncaptures=" + std::to_string(captures) + "\n");
}

} // namespace vscanner
