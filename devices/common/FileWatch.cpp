/*
 * Compares a fresh stat of the path with the one kept from the previous call.
 */
#include "FileWatch.h"

#include <sys/stat.h>

namespace statedir {

bool FileWatch::changed() {
    Identity now;
    struct stat st {};
    if (stat(m_path.c_str(), &st) == 0) {
        now.exists = true;
        now.device = st.st_dev;
        now.inode = st.st_ino;
        now.size = st.st_size;
        now.modifiedNs =
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    // A failed stat leaves the defaults, so a file that stays missing counts as unchanged.
    const bool differs = !m_seen || !(now == m_last);
    m_seen = true;
    m_last = now;
    return differs;
}

} // namespace statedir
