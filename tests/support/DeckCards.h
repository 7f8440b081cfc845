// The cards of the deck (devices/deck), by id: what a test places on a reader when any card
// of a kind will do.
#pragma once

#include <string>

namespace readerdesk::test {

// devices/deck/<id>.card: the text, photo and fingerprint blocks as the module hands them out.
std::string deckCardPath(const char *id);

} // namespace readerdesk::test
