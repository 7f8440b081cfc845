#include "PrivateFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moduledriver {

bool writePrivateFile(const char *path, const std::uint8_t *data, std::size_t size) {
    // Non-blocking: a FIFO without a reader must not hold the open.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if (st.st_uid != ::geteuid() || st.st_nlink != 1)
        error = EPERM;
    // The umask may have taken bits of 0600, and an existing file may have had any mode.
    else if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0)
        error = errno;
    std::size_t done = 0;
    while (error == 0 && done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    errno = error;
    return error == 0;
}

} // namespace moduledriver
