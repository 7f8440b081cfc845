/*
 * Turns changes in the state directory into platen content and reports captures back. poll() asks
 * the folder for a change and passes the text of a placed finger to loadFinger, which builds a
 * PressedImage from a picture file or a LiveFinger from a seed and class. captured() writes the
 * count beside the folder's generation, which ties the count to one placement.
 */
#include "ScannerStateWatch.h"

#include "LiveFinger.h"
#include "MasterCache.h"
#include "PressedImage.h"
#include "StateDir.h"
#include "VirtualScanner.h"

#include <cstdio>
#include <cstdlib>

namespace vscanner {

namespace {

// The finger classes as the deck names them.
constexpr const char *kClassNames[] = {"arch", "tented-arch", "left-loop", "right-loop", "whorl"};

// The index is later cast to fpsim::FingerClass, so kClassNames must keep the order of that enum.
// An unknown or empty name gives -1.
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
    // The header must match byte for byte: it is 15 bytes long, so the file must have exactly
    // 92175. A PGM with a comment line or other spacing is refused.
    if (data.size() != header.size() + VSCANNER_IMAGE_SIZE ||
        data.compare(0, header.size(), header))
        return false;
    pixels.assign(data.begin() + static_cast<long>(header.size()), data.end());
    return true;
}

} // namespace

std::unique_ptr<PlatenContent> ScannerStateWatch::loadFinger(const std::string &text,
                                                             unsigned long long generation) {
    const std::string image = statedir::valueOf(text, "image");
    // A picture wins over seed and class; if it cannot be loaded, they are not tried.
    if (!image.empty()) {
        std::vector<unsigned char> pixels;
        if (!loadPgm(image, pixels)) {
            std::fprintf(stderr, "virtual scanner: %s is not a 256 x 360 PGM\n", image.c_str());
            return nullptr;
        }
        // The generation seeds the placement, so the same picture lands differently under another
        // generation.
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
    const statedir::DeviceFolder::Placement placement = m_folder.poll();
    if (placement.kind == statedir::DeviceFolder::Placement::None)
        return change;
    // Lift is the starting point, so a finger that fails to load empties the platen instead of
    // leaving the previous one there.
    change.kind = Change::Lift;
    if (placement.kind == statedir::DeviceFolder::Placement::Placed) {
        change.content =
            loadFinger(placement.text, static_cast<unsigned long long>(m_folder.generation()));
        if (change.content)
            change.kind = Change::Place;
    }
    return change;
}

void ScannerStateWatch::captured(unsigned captures) {
    if (!m_folder.stationMarked())
        return;
    statedir::writeAtomically(m_folder.path("captures"),
                              "generation=" + std::to_string(m_folder.generation()) +
                                  "\ncaptures=" + std::to_string(captures) + "\n");
}

} // namespace vscanner
