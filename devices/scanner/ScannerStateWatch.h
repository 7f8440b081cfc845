#pragma once

#include "FileWatch.h"
#include "PlatenContent.h"

#include <memory>
#include <string>

namespace vscanner {

// The virtual scanner's side of the state directory (StateDir.h): it takes fingers placed
// and lifted by vdev, marks the station that has the scanner open and counts the captures
// made of each finger. Not locked: the scanner calls it under its own lock.
class ScannerStateWatch {
public:
    struct Change {
        enum Kind { None, Place, Lift } kind = None;
        std::unique_ptr<PlatenContent> content; // for Place
    };

    ~ScannerStateWatch() { detach(); }

    // Watches `dir` ("" watches nothing); the directory may appear later.
    void attach(const std::string &dir);
    void detach();

    // One stat when nothing changed; reads the finger file when it did.
    Change poll();

    void opened();
    void closed();
    // Captures made since the finger file last changed.
    void captured(unsigned captures);

private:
    bool usable();
    void removeStation();
    std::unique_ptr<PlatenContent> loadFinger(const std::string &text,
                                              unsigned long long generation);

    std::string m_dir;
    statedir::FileWatch m_finger;
    long long m_generation = -1;
    bool m_stationWritten = false;
    bool m_warned = false;
};

} // namespace vscanner
