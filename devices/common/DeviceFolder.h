#pragma once

#include "FileWatch.h"

#include <string>

namespace statedir {

// One device's folder of the state directory as its stand-in sees it (StateDir.h): the
// placement file vdev rewrites at every place and lift, the station file marked while the
// device is open, and the generation of the placement applied last. Not locked: the
// stand-in calls it under its own lock.
class DeviceFolder {
public:
    struct Placement {
        enum Kind { None, Placed, Lifted } kind = None;
        std::string text; // the placement file, for Placed
    };

    // `device` names the folder ("reader") and the messages ("virtual reader: ...");
    // `placementFile` is the file of that folder vdev rewrites.
    DeviceFolder(std::string device, std::string placementFile);
    ~DeviceFolder() { detach(); }
    DeviceFolder(const DeviceFolder &) = delete;
    DeviceFolder &operator=(const DeviceFolder &) = delete;

    // Watches `dir` ("" watches nothing); the directory may appear later.
    void attach(const std::string &dir);
    void detach();
    bool attached() const { return !m_dir.empty(); }

    // One stat when nothing changed. Placed: a placement of a new generation, its text
    // given; Lifted: the placement file is gone; None: nothing new, or the directory is
    // not fit to take orders from (looked at again at the next change).
    Placement poll();
    // Of the placement applied last; -1 before the first or after a lift.
    long long generation() const { return m_generation; }

    // The directory is there and fit to take orders from (warns once when it is not).
    bool usable();
    // `dir`/<device>/`name`.
    std::string path(const std::string &name) const;

    // Marks this process as the station that has the device open / no longer.
    void opened();
    void closed();
    bool stationMarked() const { return m_stationWritten; }

private:
    std::string m_device;
    std::string m_placementFile;
    std::string m_dir;
    FileWatch m_placement;
    long long m_generation = -1;
    bool m_stationWritten = false;
    bool m_warned = false;
};

} // namespace statedir
