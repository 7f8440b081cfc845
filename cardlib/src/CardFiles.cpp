#include "CardFiles.h"

#include "PhotoDecode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if !defined(_WIN32)
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
constexpr char kPhotoFile[] = "zp.bmp";
constexpr char kFingerprintFile[] = "fp.dat";

void removeIfReadable(const char *name) {
    if (std::FILE *f = std::fopen(name, "rb")) {
        std::fclose(f);
        std::remove(name);
    }
}
} // namespace

void CardFiles::removeStale() {
    removeIfReadable(kPhotoFile);
    removeIfReadable(kFingerprintFile);
}

int CardFiles::decodePhoto(const unsigned char *photoBlock) {
    // Only zp.bmp, which the decoder leaves behind, is used; the bitmap is not.
    unsigned char bitmap[PIMGETBMP_BUFFER_SIZE] = {};
    int bitmapLength = 0;
    return PimGetBmp(photoBlock, kPhotoBlockSize, bitmap, &bitmapLength);
}

void CardFiles::storeFingerprints(unsigned char *block, const unsigned char *fingerprint,
                                  int reportedLength) {
    std::memset(block, 0, kFingerprintBlockSize);
    const int length = std::clamp(reportedLength, 0, kFingerprintBlockSize);
    if (length == 0)
        return; // no templates on the card: no fp.dat (the read removed the last one)
    std::memcpy(block, fingerprint, static_cast<size_t>(length));
    if (!writeFingerprintFile(block))
        std::remove(kFingerprintFile); // half a file would pass for the card's templates
}

#if defined(_WIN32)
bool CardFiles::writeFingerprintFile(const unsigned char *block) {
    std::FILE *f = std::fopen(kFingerprintFile, "wb");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(block, 1, kFingerprintBlockSize, f) == kFingerprintBlockSize;
    return std::fclose(f) == 0 && written;
}
#else
bool CardFiles::writeFingerprintFile(const unsigned char *block) {
    // The holder's fingerprint templates: readable and writable by the owner only.
    const int fd = ::open(kFingerprintFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A file that survived the removal keeps its old mode through O_TRUNC.
    bool written = ::fchmod(fd, 0600) == 0;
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
    return ::close(fd) == 0 && written;
}
#endif
