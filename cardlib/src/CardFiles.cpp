#include "CardFiles.h"

#include "PhotoDecode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#if !defined(_WIN32)
#include "PrivateFile.h"

#include <cerrno>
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
bool CardFiles::writeFingerprintFile(const unsigned char *block) {
    // The read has just removed fp.dat, so the file is nearly always created afresh and is
    // only opened, made 0600, written and closed. Something the removal could not take away,
    // or that came back since, is written only when it is a regular file of its own name (one
    // link); half a file would pass for the card's templates, so a failed write leaves none.
    privatefile::InPlace how;
    how.expectAbsent = true;
    how.ownerOnly = false; // another user's file: refused where its mode cannot be set
    how.removeOnFailure = true;
    return privatefile::writeInPlace(kFingerprintFile, block, kFingerprintBlockSize, how);
}
#endif
