// The virtual scanner's state and its control interface.
#include "VirtualScanner.h"

#include "ScannerState.h"
#include "SyntheticFinger.h"

#include <cstring>

namespace vscanner {

void ScannerState::resetLocked() {
    attached = true;
    initForced = false;
    forcedInitResult = 0;
    open = false;
    capturing = false;
    finger.clear();
    frame = 0;
    bright = 128;
    contrast = 128;
    calls.clear();
}

ScannerState &scannerState() {
    static ScannerState state;
    return state;
}

} // namespace vscanner

using vscanner::scannerState;

extern "C" {

VSCANNER_API void vscanner_reset(void) {
    std::lock_guard<std::mutex> lock(scannerState().mutex);
    scannerState().resetLocked();
}

VSCANNER_API void vscanner_set_attached(int attached) {
    auto &s = scannerState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.attached = attached != 0;
    if (!s.attached) {
        s.open = false;
        s.capturing = false;
    }
}

VSCANNER_API void vscanner_force_init_result(int result) {
    auto &s = scannerState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.initForced = true;
    s.forcedInitResult = result;
}

VSCANNER_API void vscanner_clear_forced_init(void) {
    auto &s = scannerState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.initForced = false;
}

VSCANNER_API int vscanner_place_finger(const unsigned char *image) {
    if (image == nullptr)
        return -1;
    auto &s = scannerState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.finger.assign(image, image + VSCANNER_IMAGE_SIZE);
    return 0;
}

VSCANNER_API int vscanner_place_synthetic_finger(unsigned int seed, int contrast) {
    unsigned char image[VSCANNER_IMAGE_SIZE];
    if (vscanner_render_finger(seed, contrast, image) != 0)
        return -1;
    return vscanner_place_finger(image);
}

VSCANNER_API void vscanner_lift_finger(void) {
    auto &s = scannerState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.finger.clear();
}

VSCANNER_API int vscanner_render_finger(unsigned int seed, int contrast, unsigned char *image) {
    if (image == nullptr || contrast < 0 || contrast > 110)
        return -1;
    vscanner::renderSyntheticFinger(seed, contrast, image);
    return 0;
}

VSCANNER_API int vscanner_call_count(const char *entry) {
    if (entry == nullptr)
        return 0;
    auto &s = scannerState();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.calls.find(entry);
    return it == s.calls.end() ? 0 : it->second;
}

} // extern "C"
