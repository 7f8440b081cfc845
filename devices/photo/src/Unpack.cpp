// The virtual photo decoder: unpack, and the controls tests steer it with.
#include "VirtualPhotoDecoder.h"

#include "Guarded.h"
#include "ZpBmpFile.h"

#include <dllfile.h>

#include <cstring>
#include <vector>

#if defined(__unix__)
#include <time.h>
#endif

namespace {

// What tests set and read; reached only through control().lock().
struct Control {
    // A separate flag, because any int, 0 included, can be a forced result.
    bool forced = false;
    int forcedResult = 0;
    std::vector<unsigned char> script; // empty: decode the block
    int calls = 0;
    long long lastProcessorNs = 0;
};

// The local static is built on first use, once even when threads race, so callers need no set-up
// step.
vdev::Guarded<Control> &control() {
    static vdev::Guarded<Control> c;
    return c;
}

} // namespace

#ifndef VDEV_OMIT_unpack
namespace {

// Counts processor time of the calling thread only, so waiting and other threads' work are left
// out. Without a usable clock it returns 0.
long long threadProcessorNs() {
#if defined(__unix__)
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0)
        return now.tv_sec * 1000000000LL + now.tv_nsec;
#endif
    return 0;
}

int unpackPhoto(const unsigned char *photo, unsigned char *pixels, int flag) {
    std::vector<unsigned char> picture;
    {
        auto locked = control().lock();
        Control &c = *locked;
        // Counted before any check, so forced and rejected calls count as well.
        ++c.calls;
        // A forced result comes before the argument checks and leaves both pixels and zp.bmp
        // untouched.
        if (c.forced)
            return c.forcedResult;
        // Copied so that the lock is released before the slow decoding and file writing; a script
        // changed meanwhile affects later calls.
        picture = c.script;
    }
    // A null photo is accepted when a script supplies the picture.
    if (pixels == nullptr || flag != 1 || (photo == nullptr && picture.empty()))
        return VPHOTO_BAD_ARGUMENT;

    if (picture.empty()) {
        std::vector<unsigned char> topDown(VPHOTO_RGB_SIZE);
        const int r = vphoto_decode_block(photo, topDown.data());
        if (r != VPHOTO_OK)
            return r;
        // The caller gets the rows bottom first, as a bitmap stores them.
        picture.resize(VPHOTO_RGB_SIZE);
        // Row 0 of picture takes row 125 of topDown. Scripted pixels skip this flip, so they must
        // already be bottom row first.
        constexpr int kRow = VPHOTO_WIDTH * 3;
        for (int row = 0; row < VPHOTO_HEIGHT; ++row)
            std::memcpy(&picture[row * kRow], &topDown[(VPHOTO_HEIGHT - 1 - row) * kRow], kRow);
    }
    // The file comes first: if it fails, the caller's pixels stay unchanged.
    if (!vphoto::writeZpBmp(picture.data()))
        return VPHOTO_FILE_ERROR;
    std::memcpy(pixels, picture.data(), VPHOTO_RGB_SIZE);
    return VPHOTO_OK;
}

} // namespace

extern "C" VPHOTO_API int unpack(const unsigned char *photo, unsigned char *pixels, int flag) {
    const long long start = threadProcessorNs();
    const int result = unpackPhoto(photo, pixels, flag);
    const long long spent = threadProcessorNs() - start;
    // Stored for failed calls too; with concurrent calls, the last one to get here sets the value.
    control().lock()->lastProcessorNs = spent;
    return result;
}
#endif

extern "C" VPHOTO_API void vphoto_reset(void) {
    auto locked = control().lock();
    Control &c = *locked;
    c.forced = false;
    c.forcedResult = 0;
    c.script.clear();
    c.calls = 0;
    c.lastProcessorNs = 0;
}

extern "C" VPHOTO_API void vphoto_force_result(int result) {
    auto locked = control().lock();
    Control &c = *locked;
    c.forced = true;
    c.forcedResult = result;
}

// The old forcedResult may stay, since it is read only while forced is set.
extern "C" VPHOTO_API void vphoto_clear_forced(void) {
    auto locked = control().lock();
    Control &c = *locked;
    c.forced = false;
}

// Null drops the script whatever the length; a wrong length returns -1 and keeps the earlier
// script.
extern "C" VPHOTO_API int vphoto_script_pixels(const unsigned char *pixels, int length) {
    auto locked = control().lock();
    Control &c = *locked;
    if (pixels == nullptr) {
        c.script.clear();
        return 0;
    }
    if (length != VPHOTO_RGB_SIZE)
        return -1;
    c.script.assign(pixels, pixels + length);
    return 0;
}

extern "C" VPHOTO_API int vphoto_call_count(void) {
    auto locked = control().lock();
    Control &c = *locked;
    return c.calls;
}

extern "C" VPHOTO_API long long vphoto_last_unpack_processor_ns(void) {
    return control().lock()->lastProcessorNs;
}
