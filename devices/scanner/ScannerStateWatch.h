#pragma once

#include "DeviceFolder.h"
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

    // Watches `dir` ("" watches nothing); the directory may appear later.
    void attach(const std::string &dir) { m_folder.attach(dir); }
    void detach() { m_folder.detach(); }

    // One stat when nothing changed; reads the finger file when it did.
    Change poll();

    void opened() { m_folder.opened(); }
    void closed() { m_folder.closed(); }
    // Captures made since the finger file last changed.
    void captured(unsigned captures);

private:
    std::unique_ptr<PlatenContent> loadFinger(const std::string &text,
                                              unsigned long long generation);

    statedir::DeviceFolder m_folder{"scanner", "finger"};
};

} // namespace vscanner
