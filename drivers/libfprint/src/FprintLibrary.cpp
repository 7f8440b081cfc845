#include "FprintLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace fprcap {

namespace {

constexpr const char *kLibraryFile = "libfprint-2.so.2";

// Entry names in the order of FprintLibrary's slots.
constexpr const char *kEntries[] = {
    "fp_context_new",
    "fp_context_get_devices",
    "fp_device_get_driver",
    "fp_device_get_device_id",
    "fp_device_get_name",
    "fp_device_has_feature",
    "fp_device_open",
    "fp_device_open_finish",
    "fp_device_close",
    "fp_device_close_finish",
    "fp_device_capture",
    "fp_device_capture_finish",
    "fp_device_error_quark",
    "fp_device_retry_quark",
    "fp_image_get_width",
    "fp_image_get_height",
    "fp_image_get_ppmm",
    "fp_image_get_data",
    "g_main_context_new",
    "g_main_context_unref",
    "g_main_context_push_thread_default",
    "g_main_context_pop_thread_default",
    "g_main_context_iteration",
    "g_main_context_invoke",
    "g_cancellable_new",
    "g_cancellable_cancel",
    "g_io_error_quark",
    "g_error_free",
    "g_object_unref",
};
constexpr std::size_t kEntryCount = sizeof kEntries / sizeof kEntries[0];
static_assert(sizeof(FprintLibrary) == kEntryCount * sizeof(void *),
              "one slot for each entry name");

std::mutex g_mutex;
FprintLibrary g_library;
bool g_loaded = false;

} // namespace

bool bindFprint(const char *file, FprintLibrary &table, std::string &error) {
    // Never unloaded: the GObject types libfprint and GLib register stay in the process.
    void *handle = dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char *why = dlerror();
        error = std::string("libfprint is not installed (") + (why ? why : file) + ")";
        return false;
    }
    void **slots = reinterpret_cast<void **>(&table);
    std::string missing;
    for (std::size_t i = 0; i < kEntryCount; ++i) {
        slots[i] = dlsym(handle, kEntries[i]);
        if (!slots[i]) {
            std::fprintf(stderr, "ID_FprCap: %s not found in %s\n", kEntries[i], file);
            missing += (missing.empty() ? "" : ", ") + std::string(kEntries[i]);
        }
    }
    if (!missing.empty()) {
        error = std::string(file) + " lacks " + missing;
        return false;
    }
    return true;
}

const FprintLibrary *fprintLibrary(std::string &error) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_loaded)
        return &g_library;
    FprintLibrary table;
    if (!bindFprint(kLibraryFile, table, error))
        return nullptr;
    g_library = table;
    g_loaded = true;
    return &g_library;
}

} // namespace fprcap
