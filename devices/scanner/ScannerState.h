#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vscanner {

// Everything the virtual scanner remembers; guarded by `mutex`.
struct ScannerState {
    std::mutex mutex;
    bool attached = true;
    bool initForced = false;
    int forcedInitResult = 0;
    bool open = false;
    bool capturing = false;
    std::vector<unsigned char> finger; // empty: nothing on the platen
    unsigned int frame = 0;            // captures so far; seeds each capture's noise
    int bright = 128;
    int contrast = 128;
    std::map<std::string, int> calls;

    void resetLocked();
};

ScannerState &scannerState();

} // namespace vscanner
