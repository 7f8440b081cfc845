// The cards the benchmarks place on the virtual reader: one of each document type, with
// a real JPEG 2000 photo, and fingerprint data for the resident card and the permit.
#pragma once

#include <array>
#include <vector>

namespace bench {

struct BenchCard {
    int type = 0; // the document type the card library should report
    std::array<unsigned char, 256> text{};
    std::array<unsigned char, 1024> photo{};
    std::vector<unsigned char> fingerprint; // empty: no fingerprint data on the card
};

// Finger position codes of the two templates on the cards with fingerprints.
constexpr int kFirstFingerCode = 11;  // right thumb
constexpr int kSecondFingerCode = 16; // left thumb

// Resident card, permit, foreigner's card (photos of three different portraits); the
// first two carry two templates when `withFingerprints`.
std::vector<BenchCard> makeBenchCards(bool withFingerprints);

// Places `card` on the virtual reader; false when the reader refuses it.
bool placeCard(const BenchCard &card);

} // namespace bench
