#pragma once

// The files a read leaves in the working directory for the window: zp.bmp (the holder's
// photo, written by the photo decoder) and fp.dat (the card's two fingerprint templates).
class CardFiles {
public:
    static constexpr int kPhotoBlockSize = 1024;
    static constexpr int kFingerprintBlockSize = 1024;

    // Deletes zp.bmp and fp.dat when they can be opened for reading; failures are ignored.
    static void removeStale();

    // Has the 1024-byte photo block decoded (leaving zp.bmp when it decodes). Returns the
    // PimGetBmp result.
    static int decodePhoto(const unsigned char *photoBlock);

    // Zeroes `block` (1024 bytes), copies `reportedLength` bytes of `fingerprint` into it
    // (a length below 0 counts as 0, above 1024 as 1024) and, when any were copied, writes
    // the whole block to fp.dat, readable by the owner only. A write that fails leaves no
    // fp.dat behind and is not reported.
    static void storeFingerprints(unsigned char *block, const unsigned char *fingerprint,
                                  int reportedLength);

private:
    static bool writeFingerprintFile(const unsigned char *block);
};
