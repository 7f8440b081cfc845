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
// Looked at, never opened: opening a FIFO for reading would block until a writer came.
// Whatever stands under the name goes, except a directory: unlink removes a link itself,
// never what it points to, and a link or FIFO left in place would be written through, or
// waited on, by the photo decoder, which writes zp.bmp by name.
void removeStaleEntry(const char *name) {
    struct stat st {};
    if (::lstat(name, &st) == 0 && !S_ISDIR(st.st_mode))
        ::unlink(name);
}

bool regularFileLeft(const char *name) {
    struct stat st {};
    return ::lstat(name, &st) == 0 && S_ISREG(st.st_mode);
}
#endif
} // namespace

bool CardFiles::removeStale() {
#if defined(_WIN32)
    removeIfReadable(kPhotoFile);
    removeIfReadable(kFingerprintFile);
#else
    removeStaleEntry(kPhotoFile);
    removeStaleEntry(kFingerprintFile);
#endif
    return !regularFileLeft(kFingerprintFile);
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
bool CardFiles::writeFingerprintFile(const unsigned char *block) {
    // Never through a link, never waiting on a FIFO; only a regular file of its own name
    // (one link) is written, so nothing else of the user's is truncated or re-moded.
    const int fd =
        ::open(kFingerprintFile, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return false;
    }
    // The holder's fingerprint templates: readable and writable by the owner only, also
    // when a file that survived the removal had another mode.
    bool written = ::fchmod(fd, 0600) == 0 && ::ftruncate(fd, 0) == 0;
    int done = 0;
    while (written && done < kFingerprintBlockSize) {
        const ssize_t n =
            ::write(fd, block + done, static_cast<size_t>(kFingerprintBlockSize - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            written = false;
        else
            done += static_cast<int>(n);
    }
    written = ::close(fd) == 0 && written;
    if (!written)
        ::unlink(kFingerprintFile); // half a file would pass for the card's templates
    return written;
}
#endif
