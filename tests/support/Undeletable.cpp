#include "Undeletable.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

using UnlinkFn = int (*)(const char *);

std::atomic<bool> g_active{false};
char g_name[256] = {};

UnlinkFn realUnlink() {
    static const UnlinkFn real = reinterpret_cast<UnlinkFn>(dlsym(RTLD_NEXT, "unlink"));
    return real;
}

} // namespace

namespace undeletable {

void keep(const char *name) {
    g_active = false;
    std::snprintf(g_name, sizeof g_name, "%s", name);
    g_active = true;
}

void clear() {
    g_active = false;
}

} // namespace undeletable

// Visible, so that it goes into the program's dynamic symbol table and every library binds to
// it (the project builds with hidden visibility).
extern "C" __attribute__((visibility("default"))) int unlink(const char *path) {
    if (g_active) {
        const char *base = std::strrchr(path, '/');
        if (std::strcmp(base != nullptr ? base + 1 : path, g_name) == 0) {
            errno = EACCES;
            return -1;
        }
    }
    return realUnlink()(path);
}
