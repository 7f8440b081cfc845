#pragma once

#include <string>
#include <sys/types.h>

namespace statedir {

// Tells, with one stat, whether a file was replaced, removed or created since the last
// look. Files of the state directory are replaced by renames, and a rename over an existing
// file always brings a new inode, so the identity below changes with every write.
class FileWatch {
public:
    explicit FileWatch(std::string path = {}) : m_path(std::move(path)) {}

    const std::string &path() const { return m_path; }
    // True when the file differs from what the previous call saw (the first call: always).
    bool changed();
    // Forgets what was seen: the next changed() is true.
    void forget() { m_seen = false; }

private:
    struct Identity {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modifiedNs = 0;
        bool operator==(const Identity &o) const {
            return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
                   modifiedNs == o.modifiedNs;
        }
    };

    std::string m_path;
    bool m_seen = false;
    Identity m_last;
};

} // namespace statedir
