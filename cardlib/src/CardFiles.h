#pragma once

// The files a read leaves in the working directory for the window: zp.bmp (the holder's
// photo, written by the photo decoder) and fp.dat (the card's two fingerprint templates).
class CardFiles {
public:
    static constexpr int kPhotoBlockSize = 1024;
    static constexpr int kFingerprintBlockSize = 1024;

    // Deletes zp.bmp and fp.dat, whatever they are but directories, without opening them
    // (a FIFO cannot block the read) or following a link. Returns false when a regular
    // fp.dat is still there afterwards: templates of an earlier card that the next card
    // must not inherit.
    static bool removeStale();

    // Has the 1024-byte photo block decoded (leaving zp.bmp when it decodes). Returns the
    // PimGetBmp result.
    static int decodePhoto(const unsigned char *photoBlock);

    // Zeroes `block` (1024 bytes), copies `reportedLength` bytes of `fingerprint` into it
    // (a length below 0 counts as 0, above 1024 as 1024) and, when any were copied, writes
    // the whole block to fp.dat, readable by the owner only. Returns false when the card
    // has templates that could not be written; no part of a failed write is left behind.
    static bool storeFingerprints(unsigned char *block, const unsigned char *fingerprint,
                                  int reportedLength);

private:
    static bool writeFingerprintFile(const unsigned char *block);
};
