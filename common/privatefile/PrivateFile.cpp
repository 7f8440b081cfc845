#include "PrivateFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace privatefile {

namespace {

// Writes all `size` bytes to `fd`: 0, or the errno of the failure (EIO for a write of none).
int writeAll(int fd, const unsigned char *data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

bool writeInPlace(const char *path, const void *data, std::size_t size, const InPlace &how) {
    // Non-blocking: a FIFO without a reader must not hold the open.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = -1;
    bool fresh = false;
    if (how.expectAbsent) {
        fd = ::open(path, kFlags | O_EXCL, 0600);
        if (fd >= 0)
            fresh = true;
        else if (errno != EEXIST)
            return false;
    }
    if (fd < 0) {
        fd = ::open(path, kFlags, 0600);
        if (fd < 0)
            return false;
        struct stat st {};
        int refused = 0;
        if (::fstat(fd, &st) != 0)
            refused = errno;
        else if (!S_ISREG(st.st_mode))
            refused = EINVAL;
        else if ((how.ownerOnly && st.st_uid != ::geteuid()) || st.st_nlink != 1)
            refused = EPERM;
        if (refused != 0) {
            ::close(fd);
            errno = refused;
            return false;
        }
    }
    // The umask may have taken bits of 0600, and an existing file may have had any mode. A
    // file made just now is empty: truncating it would only cost a disk write (ext4 flushes a
    // file truncated to zero when it is closed).
    int error = 0;
    if (::fchmod(fd, 0600) != 0 || (!fresh && ::ftruncate(fd, 0) != 0))
        error = errno;
    if (error == 0)
        error = writeAll(fd, static_cast<const unsigned char *>(data), size);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0 && how.removeOnFailure)
        ::unlink(path);
    errno = error;
    return error == 0;
}

bool replaceByRename(const char *path, const void *data, std::size_t size, const Replace &how) {
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data()); // owner only, less what the umask takes
    if (fd < 0)
        return false;
    bool ok = (!how.exactMode || ::fchmod(fd, S_IRUSR | S_IWUSR) == 0) &&
              writeAll(fd, static_cast<const unsigned char *>(data), size) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

} // namespace privatefile
