// The cards the station tests read, written once: the holders whose fields the tests check
// on screen, and their photo and fingerprint blocks. The blocks come from the deck's
// builder (devices/deck), as every card of the deck does; whole deck cards by id are in
// DeckCards.h.
#pragma once

#include <CardTextBlock.h>

#include <vector>

// A photo block of drawn portrait `variant`, as the deck's builder makes a card's photo.
std::vector<unsigned char> photoBlock(int variant);

// Places a card on the virtual reader with a portrait and `fp` as fingerprint data.
void placeCard(const vreader::CardTextBlock &text, const std::vector<unsigned char> &fp = {});

// A resident card (a permit of Hong Kong, Macao or Taiwan with `permit`) whose name takes
// the name slot's whole 24 bytes.
vreader::ResidentCardText residentCard(bool permit = false);
// A foreigner's card; `englishName` replaces its holder's name.
vreader::ForeignerCardText foreignerCard(const char *englishName = "SMITH, JOHN");
