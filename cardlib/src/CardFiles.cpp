#include "CardFiles.h"

#include "PhotoDecode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#if !defined(_WIN32)
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
constexpr char kPhotoFile[] = "zp.bmp";
constexpr char kFingerprintFile[] = "fp.dat";

#if defined(_WIN32)
void removeIfReadable(const char *name) {
    if (std::FILE *f = std::fopen(name, "rb")) {
        std::fclose(f);
        std::remove(name);
    }
}

bool regularFileLeft(const char *name) {
    struct _stat st;
    return _stat(name, &st) == 0 && (st.st_mode & _S_IFREG) != 0;
}
#else
// Never opened (opening a FIFO for reading would block until a writer came) and never
// looked at first: unlink removes whatever stands under the name, a link itself rather than
// what it points to, and refuses only a directory (EISDIR on Linux). A link or FIFO left in
// place would be written through, or waited on, by the photo decoder, which writes zp.bmp
// by name. Returns true when no regular file is left under the name; only a failed unlink
// costs a look.
bool removeStaleEntry(const char *name) {
    if (::unlink(name) == 0 || errno == ENOENT || errno == EISDIR)
        return true;
    struct stat st {};
    if (::lstat(name, &st) != 0)
        return errno == ENOENT; // a look that cannot be taken does not say "gone"
    return !S_ISREG(st.st_mode);
}
#endif
} // namespace

bool CardFiles::removeStale() {
#if defined(_WIN32)
    removeIfReadable(kPhotoFile);
    removeIfReadable(kFingerprintFile);
    return !regularFileLeft(kFingerprintFile);
#else
    removeStaleEntry(kPhotoFile);
    return removeStaleEntry(kFingerprintFile);
#endif
}

int CardFiles::decodePhoto(const unsigned char *photoBlock) {
    // Only zp.bmp, which the decoder leaves behind, is used; the bitmap is not.
    unsigned char bitmap[PIMGETBMP_BUFFER_SIZE] = {};
    int bitmapLength = 0;
    return PimGetBmp(photoBlock, kPhotoBlockSize, bitmap, &bitmapLength);
}

bool CardFiles::storeFingerprints(unsigned char *block, const unsigned char *fingerprint,
                                  int reportedLength) {
    std::memset(block, 0, kFingerprintBlockSize);
    const int length = std::clamp(reportedLength, 0, kFingerprintBlockSize);
    if (length == 0)
        return true; // no templates on the card: no fp.dat (the read removed the last one)
    std::memcpy(block, fingerprint, static_cast<size_t>(length));
    return writeFingerprintFile(block);
}

#if defined(_WIN32)
bool CardFiles::writeFingerprintFile(const unsigned char *block) {
    std::FILE *f = std::fopen(kFingerprintFile, "wb");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(block, 1, kFingerprintBlockSize, f) == kFingerprintBlockSize;
    if (std::fclose(f) == 0 && written)
        return true;
    std::remove(kFingerprintFile); // half a file would pass for the card's templates
    return false;
}
#else
namespace {
// Writes the whole block to `fd`; false on any failure.
bool writeAll(int fd, const unsigned char *block, int length) {
    int done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, block + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<int>(n);
    }
    return true;
}
} // namespace

bool CardFiles::writeFingerprintFile(const unsigned char *block) {
    // The read has just removed fp.dat, so the file is nearly always created afresh: a new
    // regular file of this process's own, with one link and nothing in it, needs neither a
    // look nor a truncation. Truncating would also cost a disk write on every card: ext4
    // flushes a file truncated to zero when it is closed, and discards the blocks when the
    // next read removes it. Only the fchmod stays: the umask may have taken bits of 0600.
    int fd = ::open(kFingerprintFile,
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    bool written;
    if (fd >= 0) {
        written = ::fchmod(fd, 0600) == 0;
    } else {
        if (errno != EEXIST)
            return false;
        // Something the removal could not take away, or that came back since. Never through
        // a link, never waiting on a FIFO; only a regular file of its own name (one link)
        // is written, so nothing else of the user's is truncated or re-moded.
        fd = ::open(kFingerprintFile, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                    0600);
        if (fd < 0)
            return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
            ::close(fd);
            return false;
        }
        // The holder's fingerprint templates: readable and writable by the owner only, also
        // when the file had another mode.
        written = ::fchmod(fd, 0600) == 0 && ::ftruncate(fd, 0) == 0;
    }
    written = written && writeAll(fd, block, kFingerprintBlockSize);
    written = ::close(fd) == 0 && written;
    if (!written)
        ::unlink(kFingerprintFile); // half a file would pass for the card's templates
    return written;
}
#endif
