#include "StateDir.h"

#include "PrivateFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace statedir {

std::string defaultPath() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty XDG_RUNTIME_DIR counts as unset; otherwise the path would start at the root
    // directory.
    const std::string base = runtime != nullptr && runtime[0] != '\0' ? runtime : "/tmp";
    return base + "/readerdesk-vdev-" + std::to_string(getuid());
}

std::string fromEnvironment() {
    const char *dir = std::getenv("READERDESK_VDEV_DIR");
    if (dir == nullptr)
        return defaultPath();
    return dir;
}

Safety check(const std::string &dir) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a directory ends as NotDirectory below.
    if (dir.empty() || lstat(dir.c_str(), &st) != 0)
        return Safety::Missing;
    if (!S_ISDIR(st.st_mode))
        return Safety::NotDirectory;
    if (st.st_uid != geteuid())
        return Safety::NotOwned;
    // Only write permission matters here: mode 0755 passes, 0775 does not.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Safety::OpenToOthers;
    return Safety::Safe;
}

std::string describe(Safety safety) {
    switch (safety) {
    case Safety::Safe:
        return "";
    case Safety::Missing:
        return "it does not exist";
    case Safety::NotDirectory:
        return "it is not a directory";
    case Safety::NotOwned:
        return "it belongs to another user";
    case Safety::OpenToOthers:
        return "others may write into it (it must be mode 0700)";
    }
    return "";
}

bool writeAtomically(const std::string &path, const std::string &data) {
    // The new file keeps the mode mkstemp gives it (owner only, less what the umask takes).
    privatefile::Replace how;
    how.exactMode = false;
    return privatefile::replaceByRename(path.c_str(), data.data(), data.size(), how);
}

bool readFile(const std::string &path, std::string &data, std::size_t limit) {
    data.clear();
    // O_NONBLOCK: a FIFO in the file's place must not hold the reader; it is refused below
    // with every other file that is not a regular one (a device such as /dev/zero).
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    // Checks the opened descriptor rather than the path, so the answer concerns the very file that
    // is read.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // One byte past the limit tells a file that is too large, without reading it all.
    std::string buffer(ok ? limit + 1 : 0, '\0');
    std::size_t done = 0;
    while (ok && done < buffer.size()) {
        const ssize_t n = read(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        // Zero is the end of the file and leaves ok true; only a negative result is an error.
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    // With a limit of 64 the buffer holds 65 bytes, and a 65th byte read refuses the file.
    if (!ok || done > limit)
        return false;
    buffer.resize(done);
    data = std::move(buffer);
    return true;
}

std::string valueOf(const std::string &text, const std::string &key) {
    const std::string prefix = key + "=";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        // The key must start its line and the first match wins. In "generation=12" the line ends
        // at 13 and the prefix takes 11, which leaves the two characters "12".
        if (text.compare(pos, prefix.size(), prefix) == 0) {
            std::string value = text.substr(pos + prefix.size(), end - pos - prefix.size());
            if (!value.empty() && value.back() == '\r')
                value.pop_back();
            return value;
        }
        pos = end + 1;
    }
    return "";
}

bool writeStation(const std::string &path) {
    return writeAtomically(path, std::to_string(getpid()) + "\n");
}

int runningStation(const std::string &path) {
    std::string text;
    if (!readFile(path, text, 64))
        return 0;
    char *end = nullptr;
    const long pid = std::strtol(text.c_str(), &end, 10);
    // Zero and negative numbers must not reach kill, which takes them as process groups rather
    // than one process.
    if (pid <= 0 || end == text.c_str())
        return 0;
    // EPERM: the process exists but is not ours to signal; it still runs.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return 0;
    return static_cast<int>(pid);
}

} // namespace statedir
