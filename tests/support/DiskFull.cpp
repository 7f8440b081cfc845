#include "DiskFull.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

namespace {

using WriteFn = ssize_t (*)(int, const void *, size_t);

std::atomic<bool> g_active{false};
char g_name[256] = {};
std::atomic<std::size_t> g_room{0};

WriteFn realWrite() {
    static const WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
    return real;
}

// Whether `fd` is open on a file named like the one the disk is full for.
bool isTarget(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    const char *base = std::strrchr(path, '/');
    return std::strcmp(base != nullptr ? base + 1 : path, g_name) == 0;
}

} // namespace

namespace diskfull {

void fillFor(const char *name, std::size_t room) {
    g_active = false;
    std::snprintf(g_name, sizeof g_name, "%s", name);
    g_room = room;
    g_active = true;
}

void clear() {
    g_active = false;
}

} // namespace diskfull

// Visible, so that it goes into the program's dynamic symbol table and every library binds to
// it (the project builds with hidden visibility).
extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void *buffer,
                                                                size_t count) {
    if (g_active && isTarget(fd)) {
        const off_t at = lseek(fd, 0, SEEK_CUR);
        const std::size_t room = g_room;
        if (at < 0 || static_cast<std::size_t>(at) >= room) {
            errno = ENOSPC;
            return -1;
        }
        if (count > room - static_cast<std::size_t>(at))
            count = room - static_cast<std::size_t>(at); // a short write, as a filling disk gives
    }
    return realWrite()(fd, buffer, count);
}
