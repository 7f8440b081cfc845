#pragma once

#include "FileWatch.h"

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

    ~ReaderStateWatch() { detach(); }

    // Watches `dir` ("" watches nothing); the directory may appear later.
    void attach(const std::string &dir);
    void detach();

    // One stat when nothing changed; reads the placement when it did.
    Change poll();

    void portOpened();
    void portClosed();
    // The station has read the card of the current placement.
    void cardTaken();

private:
    bool usable();
    void removeStation();

    std::string m_dir;
    statedir::FileWatch m_placement;
    long long m_generation = -1; // of the placement applied last; -1 none yet
    bool m_stationWritten = false;
    bool m_warned = false;
};
