// libfprint, found at run time: the entries the adapter calls, resolved by name from
// libfprint-2.so.2 (GLib's own entries come through the same handle, from the libraries
// libfprint itself links).
#pragma once

#include <fprint.h>

#include <string>

namespace fprcap {

struct FprintLibrary {
    // Each slot is bound by its row of the entry table in FprintLibrary.cpp.
    decltype(&fp_context_new) contextNew = nullptr;
    decltype(&fp_context_get_devices) contextGetDevices = nullptr;
    decltype(&fp_device_get_driver) deviceGetDriver = nullptr;
    decltype(&fp_device_get_device_id) deviceGetDeviceId = nullptr;
    decltype(&fp_device_get_name) deviceGetName = nullptr;
    decltype(&fp_device_has_feature) deviceHasFeature = nullptr;
    decltype(&fp_device_open) deviceOpen = nullptr;
    decltype(&fp_device_open_finish) deviceOpenFinish = nullptr;
    decltype(&fp_device_close) deviceClose = nullptr;
    decltype(&fp_device_close_finish) deviceCloseFinish = nullptr;
    decltype(&fp_device_capture) deviceCapture = nullptr;
    decltype(&fp_device_capture_finish) deviceCaptureFinish = nullptr;
    decltype(&fp_device_error_quark) deviceErrorQuark = nullptr;
    decltype(&fp_device_retry_quark) deviceRetryQuark = nullptr;
    decltype(&fp_image_get_width) imageGetWidth = nullptr;
    decltype(&fp_image_get_height) imageGetHeight = nullptr;
    decltype(&fp_image_get_ppmm) imageGetPpmm = nullptr;
    decltype(&fp_image_get_data) imageGetData = nullptr;
    decltype(&g_main_context_new) mainContextNew = nullptr;
    decltype(&g_main_context_unref) mainContextUnref = nullptr;
    decltype(&g_main_context_push_thread_default) mainContextPushThreadDefault = nullptr;
    decltype(&g_main_context_pop_thread_default) mainContextPopThreadDefault = nullptr;
    decltype(&g_main_context_iteration) mainContextIteration = nullptr;
    decltype(&g_main_context_invoke) mainContextInvoke = nullptr;
    decltype(&g_cancellable_new) cancellableNew = nullptr;
    decltype(&g_cancellable_cancel) cancellableCancel = nullptr;
    decltype(&g_io_error_quark) ioErrorQuark = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
};

// Binds `file` into `table`; false with `error` when it does not load or lacks an entry
// (each missing entry is also reported on stderr). A library that loaded stays loaded.
bool bindFprint(const char *file, FprintLibrary &table, std::string &error);

// The process's one binding of libfprint-2.so.2, loaded on the first call and kept for the life of
// the process (GLib's types cannot be unloaded). Null when libfprint is not installed or lacks an
// entry; `error` then says which, and the next call tries again.
const FprintLibrary *fprintLibrary(std::string &error);

} // namespace fprcap
