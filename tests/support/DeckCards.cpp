/*
 * Builds the path from the id alone, without checking the file exists.
 */
#include "DeckCards.h"

namespace readerdesk::test {

std::string deckCardPath(const char *id) {
    return std::string(READERDESK_TEST_DECK_DIR) + "/" + id + ".card";
}

} // namespace readerdesk::test
