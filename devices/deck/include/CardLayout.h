// Where the text fields of a card description go in the 256-byte text block, by document
// type. Types 0 (resident card) and 1 (Hong Kong/Macao/Taiwan permit) share one layout;
// type 2 (foreigner's card) has its own.
#pragma once

#include "CardTextBlock.h"

#include <vector>

namespace deck {

struct CardField {
    const char *key;        // the key under "fields" in a card description
    vreader::TextField run; // its run of code units in the text block
};

// The text fields of `type` (0, 1 or 2) in block order; empty for any other type.
const std::vector<CardField> &cardFields(int type);

// Byte offset of the sex code unit.
int sexOffset(int type);

// Types 0 and 1 carry a nation code: two code units at these byte offsets.
inline constexpr int kNationOffset = 32;
inline bool hasNation(int type) {
    return type == 0 || type == 1;
}

// The type marker code unit: ' ' resident card, 'J' permit, 'I' foreigner's card.
char16_t typeMarker(int type);

} // namespace deck
