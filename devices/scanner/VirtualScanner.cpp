// The virtual scanner's state and its control interface.
#include "VirtualScanner.h"

#include "LiveFinger.h"
#include "MasterCache.h"
#include "PressedImage.h"
#include "ScannerState.h"
#include "SensorNoise.h"
#include "StateDir.h"
#include "StillImage.h"
#include "SyntheticFinger.h"

#include <cstring>

namespace vscanner {

// The watch starts with the state itself, so fingers from the state directory count from the first
// capture unless a control function takes over before it.
ScannerState::ScannerState() {
    watch.attach(statedir::fromEnvironment());
}

// Leaves the watch alone; vscanner_reset detaches it first, under the same lock. The caller holds
// the lock, as for the other Locked methods.
void ScannerState::resetLocked() {
    attached = true;
    initForced = false;
    forcedInitResult = 0;
    open = false;
    capturing = false;
    content.reset();
    contentCaptures = 0;
    frame = 0;
    bright = 128;
    contrast = 128;
    calls.clear();
}

// A null `next` means an empty platen. The capture count restarts with each placement, since a
// finger settles by the number of its own captures.
void ScannerState::placeLocked(std::unique_ptr<PlatenContent> next) {
    content = std::move(next);
    contentCaptures = 0;
}

void ScannerState::takeOverLocked() {
    watch.detach();
}

// Polls the state directory first, so a finger placed or lifted there already shows in this very
// image. The content gets the count from before this capture, the watch the count after it: the
// first capture of a finger passes 0 to capture() and 1 to captured().
void ScannerState::captureLocked(unsigned char *image) {
    ScannerStateWatch::Change change = watch.poll();
    if (change.kind != ScannerStateWatch::Change::None)
        placeLocked(std::move(change.content));
    if (content) {
        content->capture(contentCaptures, frame, image);
    } else {
        std::memset(image, VSCANNER_PLATEN_GREY, VSCANNER_IMAGE_SIZE);
        addSensorNoise(frame, image);
    }
    // Runs on across placements and returns to 0 only in a reset, so the noise does not start over
    // with each new finger.
    ++frame;
    watch.captured(++contentCaptures);
}

// Built on the first call, and shared by all the control functions through its lock.
vdev::Guarded<ScannerState> &scannerState() {
    static vdev::Guarded<ScannerState> state;
    return state;
}

} // namespace vscanner

using vscanner::scannerState;

namespace {

// Takes over and places under one lock, so no capture can come between them and poll the
// directory's finger over the new one.
int place(std::unique_ptr<vscanner::PlatenContent> content) {
    auto locked = scannerState().lock();
    vscanner::ScannerState &s = *locked;
    s.takeOverLocked();
    s.placeLocked(std::move(content));
    return 0;
}

} // namespace

extern "C" {

VSCANNER_API void vscanner_reset(void) {
    auto s = scannerState().lock();
    s->takeOverLocked();
    s->resetLocked();
}

VSCANNER_API void vscanner_attach_state_dir(const char *dir) {
    auto locked = scannerState().lock();
    vscanner::ScannerState &s = *locked;
    s.watch.attach(dir != nullptr ? dir : statedir::fromEnvironment());
    // The watch has just been pointed at a directory, so a scanner that is already open has to be
    // announced there again.
    if (s.open)
        s.watch.opened();
}

// The content stays on the platen and the watch stays attached; only the open and capturing states
// end.
VSCANNER_API void vscanner_set_attached(int attached) {
    auto locked = scannerState().lock();
    vscanner::ScannerState &s = *locked;
    s.attached = attached != 0;
    if (!s.attached) {
        s.open = false;
        s.capturing = false;
        s.watch.closed();
    }
}

VSCANNER_API void vscanner_force_init_result(int result) {
    auto locked = scannerState().lock();
    vscanner::ScannerState &s = *locked;
    // A flag apart from the value lets any result be forced, 0 included.
    s.initForced = true;
    s.forcedInitResult = result;
}

VSCANNER_API void vscanner_clear_forced_init(void) {
    auto locked = scannerState().lock();
    vscanner::ScannerState &s = *locked;
    s.initForced = false;
}

VSCANNER_API int vscanner_place_finger(const unsigned char *image) {
    if (image == nullptr)
        return -1;
    return place(std::make_unique<vscanner::StillImage>(image));
}

VSCANNER_API int vscanner_place_synthetic_finger(unsigned int seed, int contrast) {
    unsigned char image[VSCANNER_IMAGE_SIZE];
    // Rendering also checks the contrast, and it runs before place() takes the lock.
    if (vscanner_render_finger(seed, contrast, image) != 0)
        return -1;
    return vscanner_place_finger(image);
}

VSCANNER_API int vscanner_place_live_finger(unsigned long long seed, int fingerClass,
                                            unsigned long long placement) {
    if (fingerClass < 0 || fingerClass >= fpsim::kFingerClassCount)
        return -1;
    // The master grows outside the lock: captures go on meanwhile.
    auto master = vscanner::masterOf(seed, static_cast<fpsim::FingerClass>(fingerClass));
    return place(std::make_unique<vscanner::LiveFinger>(std::move(master), placement));
}

VSCANNER_API int vscanner_place_pressed_image(const unsigned char *image,
                                              unsigned long long placement) {
    if (image == nullptr)
        return -1;
    return place(std::make_unique<vscanner::PressedImage>(image, placement));
}

VSCANNER_API void vscanner_lift_finger(void) {
    place(nullptr);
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
    auto locked = scannerState().lock();
    vscanner::ScannerState &s = *locked;
    // Looks up with find, so asking about an entry that was never called adds nothing to the map.
    auto it = s.calls.find(entry);
    return it == s.calls.end() ? 0 : it->second;
}

} // extern "C"
