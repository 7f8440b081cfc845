// The control functions of VirtualReader.h.
#include "VirtualReader.h"

#include "ReaderDevice.h"

namespace {
// Every control function goes through this accessor, so all of them steer the same instance; its
// methods do the locking and the argument checks.
ReaderDevice &device() {
    return ReaderDevice::instance();
}
} // namespace

extern "C" {

VREADER_API void vreader_reset(void) {
    device().reset();
}

// Null is passed on as it is; the device turns it into the directory from the environment.
VREADER_API void vreader_attach_state_dir(const char *dir) {
    device().attachStateDir(dir);
}

// Moving to a different port also closes the open one, so the station has to open again.
VREADER_API void vreader_set_port(int port) {
    device().setPort(port);
}

VREADER_API int vreader_place_card(const unsigned char *text, const unsigned char *photo,
                                   const unsigned char *fp, int fpLength) {
    return device().placeCard(text, photo, fp, fpLength);
}

VREADER_API int vreader_place_card_file(const char *path) {
    return device().placeCardFile(path);
}

VREADER_API void vreader_lift_card(void) {
    device().liftCard();
}

// A null entry name is ignored here and in vreader_clear_forced.
VREADER_API void vreader_force_result(const char *entry, int result) {
    device().forceResult(entry, result);
}

VREADER_API void vreader_clear_forced(const char *entry) {
    device().clearForced(entry);
}

VREADER_API void vreader_override_fp_length(int length) {
    device().overrideFingerprintLength(length);
}

VREADER_API void vreader_clear_fp_length_override(void) {
    device().clearFingerprintLengthOverride();
}

VREADER_API void vreader_set_read_delay_ms(int ms) {
    device().setReadDelayMs(ms);
}

VREADER_API void vreader_last_read_return(long long *monotonicNs, long long *threadCpuNs) {
    device().lastReadReturn(monotonicNs, threadCpuNs);
}

VREADER_API void vreader_stamp_processor_clock(int on) {
    device().stampProcessorClock(on != 0);
}

// A null name, or an entry not called yet, gives 0.
VREADER_API int vreader_call_count(const char *entry) {
    return device().callCount(entry);
}

// A null buffer or a capacity of 0 just asks for the length, without the terminating zero.
VREADER_API int vreader_call_log(char *buffer, int capacity) {
    return device().callLog(buffer, capacity);
}

} // extern "C"
