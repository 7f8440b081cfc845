#pragma once

#include "DeviceFolder.h"

#include <string>
#include <vector>

// The virtual reader's side of the state directory (StateDir.h): it takes cards placed and
// lifted by vdev, marks the station that has the port open and the placements it has read.
// Not locked: the reader calls it under its own lock.
class ReaderStateWatch {
public:
    struct Change {
        enum Kind { None, Place, Lift } kind = None;
        std::vector<unsigned char> card; // a card file's bytes, for Place
    };

    // Watches `dir` ("" watches nothing); the directory may appear later.
    void attach(const std::string &dir) { m_folder.attach(dir); }
    void detach() { m_folder.detach(); }

    // One stat when nothing changed; reads the placement when it did.
    Change poll();

    void portOpened() { m_folder.opened(); }
    void portClosed() { m_folder.closed(); }
    // The station has read the card of the current placement.
    void cardTaken();

private:
    statedir::DeviceFolder m_folder{"reader", "placement"};
};
