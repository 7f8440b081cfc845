#pragma once

#include "Guarded.h"
#include "PlatenContent.h"
#include "ScannerStateWatch.h"

#include <map>
#include <memory>
#include <string>

namespace vscanner {

// Everything the virtual scanner remembers; reached only through scannerState().lock(), so
// the *Locked functions run under the lock.
struct ScannerState {
    ScannerState();

    bool attached = true;
    bool initForced = false;
    int forcedInitResult = 0;
    bool open = false;
    bool capturing = false;
    std::unique_ptr<PlatenContent> content; // null: nothing on the platen
    unsigned contentCaptures = 0;           // captures since the platen last changed
    unsigned frame = 0;                     // captures so far; seeds each capture's noise
    int bright = 128;
    int contrast = 128;
    std::map<std::string, int> calls;
    ScannerStateWatch watch;

    void resetLocked();
    // Puts `next` on the platen (null lifts what lies there).
    void placeLocked(std::unique_ptr<PlatenContent> next);
    // A control function of the process places or lifts: the state directory stops counting.
    void takeOverLocked();
    // One capture into `image`: what lies on the platen, or the empty platen.
    void captureLocked(unsigned char *image);
};

vdev::Guarded<ScannerState> &scannerState();

} // namespace vscanner
