#pragma once

#include "CardRecord.h"

// Turns the card's 256-byte text block (UCS-2, low byte first) into a CardRecord. Decoding
// cannot fail: an unknown marker means a resident card, unknown codes leave their slot
// empty and over-long text is cut at its slot's width.
class CardTextDecoder {
public:
    static constexpr int kTextBlockSize = 256;

    // Fills `record` from `textBlock` and returns the document type (0, 1 or 2).
    static int decode(const unsigned char *textBlock, CardRecord &record);

    // Converts `byteLength` bytes of UCS-2 into UTF-8 in `out`, each code unit by itself
    // (surrogates are not paired), followed by one zero byte. Bytes that would land at or
    // past `capacity` are dropped.
    static void ucs2ToUtf8(const unsigned char *units, int byteLength, char *out, int capacity);

private:
    static int typeFromMarker(const unsigned char *textBlock);
    static void decodeSex(unsigned char code, char (&sex)[QRV_SEX_SIZE]);
    static void decodeNation(unsigned char tens, unsigned char units,
                             char (&nation)[QRV_NATION_SIZE]);
};
