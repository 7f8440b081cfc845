/*
 * Turns changes of a device's placement file into placements, and keeps the station file while the
 * device is open. A poll asks the file watch first, and only after a change checks the directory,
 * reads the file and compares generations. The directory is checked again before the station file
 * is written.
 */
#include "DeviceFolder.h"

#include "StateDir.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace statedir {

DeviceFolder::DeviceFolder(std::string device, std::string placementFile)
    : m_device(std::move(device)), m_placementFile(std::move(placementFile)) {}

void DeviceFolder::attach(const std::string &dir) {
    // Must run before m_dir changes: closed() builds the station file's path from the old
    // directory.
    detach();
    m_dir = dir;
    m_placement = FileWatch(dir.empty() ? std::string() : path(m_placementFile));
    m_generation = -1;
    m_warned = false;
}

void DeviceFolder::detach() {
    closed();
    m_dir.clear();
}

bool DeviceFolder::usable() {
    const Safety safety = check(m_dir);
    // A missing directory gets no warning, since it may still appear.
    if (safety != Safety::Safe && safety != Safety::Missing && !m_warned) {
        std::fprintf(stderr, "virtual %s: state directory %s ignored: %s\n", m_device.c_str(),
                     m_dir.c_str(), describe(safety).c_str());
        m_warned = true;
    }
    return safety == Safety::Safe;
}

std::string DeviceFolder::path(const std::string &name) const {
    return m_dir + "/" + m_device + "/" + name;
}

DeviceFolder::Placement DeviceFolder::poll() {
    Placement placement;
    if (m_dir.empty() || !m_placement.changed())
        return placement;
    if (!usable()) {
        m_placement.forget(); // look again once the directory is fit
        return placement;
    }
    const bool placed = readFile(m_placement.path(), placement.text, 4096);
    const std::string generation = valueOf(placement.text, "generation");
    // -1 stands for no placement or no generation line, so after a lift a numbered placement
    // counts as new even with its former number.
    const long long number = placed && !generation.empty() ? std::atoll(generation.c_str()) : -1;
    if (placed && number == m_generation) {
        placement.text.clear();
        return placement; // rewritten, but the same placement
    }
    m_generation = number;
    placement.kind = placed ? Placement::Placed : Placement::Lifted;
    return placement;
}

void DeviceFolder::opened() {
    if (m_dir.empty() || !usable())
        return;
    mkdir((m_dir + "/" + m_device).c_str(), 0700);
    if (writeStation(path("station")))
        m_stationWritten = true;
}

void DeviceFolder::closed() {
    // Removes the mark only if this object wrote it, so another process's mark is left alone.
    if (m_stationWritten)
        unlink(path("station").c_str());
    m_stationWritten = false;
}

} // namespace statedir
