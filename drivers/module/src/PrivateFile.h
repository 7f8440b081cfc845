// The files the driver's ...ToFile entries and readerdesk-reader write: card data, so
// readable by the owner only, and never written through a link or into a file that is not
// the caller's own.
#ifndef MODULEDRIVER_PRIVATE_FILE_H
#define MODULEDRIVER_PRIVATE_FILE_H

#include <cstddef>
#include <cstdint>

namespace moduledriver {

// Writes `size` bytes to `path`, replacing what it held: created with mode 0600, or an
// existing regular file of this user's with one link, set to 0600. A symbolic link (the last
// component), a FIFO, a device, a file of another user or one with further hard links is
// refused. False with errno set on failure (ELOOP for a link, EPERM for a file that is not
// the caller's own, EINVAL for one that is not a regular file).
bool writePrivateFile(const char *path, const std::uint8_t *data, std::size_t size);

} // namespace moduledriver

#endif
