#include "FprintLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <type_traits>

namespace fprcap {

namespace {

constexpr const char *kLibraryFile = "libfprint-2.so.2";

// Stores what dlsym found for one entry in its slot, as the slot's own function type.
using Store = void (*)(FprintLibrary &, void *);
template <auto Slot>
void store(FprintLibrary &table, void *address) {
    using Fn = std::remove_reference_t<decltype(table.*Slot)>;
    table.*Slot = reinterpret_cast<Fn>(address);
}

// Each entry's name with its slot, in one row: nothing else ties them together. `slot` is the
// slot's place in a table known at compile time, so that the rows can be checked there (the
// addresses of two functions do not compare in a constant expression under the sanitizers).
struct EntrySlot {
    const char *name;
    Store store;
    const void *slot;
};

constexpr FprintLibrary kLayout{};

template <auto Slot>
constexpr EntrySlot entry(const char *name) {
    return {name, &store<Slot>, &(kLayout.*Slot)};
}

constexpr EntrySlot kEntries[] = {
    entry<&FprintLibrary::contextNew>("fp_context_new"),
    entry<&FprintLibrary::contextGetDevices>("fp_context_get_devices"),
    entry<&FprintLibrary::deviceGetDriver>("fp_device_get_driver"),
    entry<&FprintLibrary::deviceGetDeviceId>("fp_device_get_device_id"),
    entry<&FprintLibrary::deviceGetName>("fp_device_get_name"),
    entry<&FprintLibrary::deviceHasFeature>("fp_device_has_feature"),
    entry<&FprintLibrary::deviceOpen>("fp_device_open"),
    entry<&FprintLibrary::deviceOpenFinish>("fp_device_open_finish"),
    entry<&FprintLibrary::deviceClose>("fp_device_close"),
    entry<&FprintLibrary::deviceCloseFinish>("fp_device_close_finish"),
    entry<&FprintLibrary::deviceCapture>("fp_device_capture"),
    entry<&FprintLibrary::deviceCaptureFinish>("fp_device_capture_finish"),
    entry<&FprintLibrary::deviceErrorQuark>("fp_device_error_quark"),
    entry<&FprintLibrary::deviceRetryQuark>("fp_device_retry_quark"),
    entry<&FprintLibrary::imageGetWidth>("fp_image_get_width"),
    entry<&FprintLibrary::imageGetHeight>("fp_image_get_height"),
    entry<&FprintLibrary::imageGetPpmm>("fp_image_get_ppmm"),
    entry<&FprintLibrary::imageGetData>("fp_image_get_data"),
    entry<&FprintLibrary::mainContextNew>("g_main_context_new"),
    entry<&FprintLibrary::mainContextUnref>("g_main_context_unref"),
    entry<&FprintLibrary::mainContextPushThreadDefault>("g_main_context_push_thread_default"),
    entry<&FprintLibrary::mainContextPopThreadDefault>("g_main_context_pop_thread_default"),
    entry<&FprintLibrary::mainContextIteration>("g_main_context_iteration"),
    entry<&FprintLibrary::mainContextInvoke>("g_main_context_invoke"),
    entry<&FprintLibrary::cancellableNew>("g_cancellable_new"),
    entry<&FprintLibrary::cancellableCancel>("g_cancellable_cancel"),
    entry<&FprintLibrary::ioErrorQuark>("g_io_error_quark"),
    entry<&FprintLibrary::errorFree>("g_error_free"),
    entry<&FprintLibrary::objectUnref>("g_object_unref"),
};

// Every slot has a row, and no slot two.
constexpr std::size_t kEntryCount = sizeof kEntries / sizeof kEntries[0];
static_assert(sizeof(FprintLibrary) == kEntryCount * sizeof(void *),
              "one row for each slot of FprintLibrary");
constexpr bool slotsDistinct() {
    for (std::size_t i = 0; i < kEntryCount; ++i)
        for (std::size_t j = i + 1; j < kEntryCount; ++j)
            if (kEntries[i].slot == kEntries[j].slot)
                return false;
    return true;
}
static_assert(slotsDistinct(), "a slot of FprintLibrary is bound twice");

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
    std::string missing;
    for (const EntrySlot &entry : kEntries) {
        void *address = dlsym(handle, entry.name);
        entry.store(table, address);
        if (!address) {
            std::fprintf(stderr, "ID_FprCap: %s not found in %s\n", entry.name, file);
            missing += (missing.empty() ? "" : ", ") + std::string(entry.name);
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
