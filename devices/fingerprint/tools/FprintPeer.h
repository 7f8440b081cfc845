// The same comparisons through a matcher nobody here wrote: libfprint's own (NBIS minutiae,
// its own threshold), fed through its virtual image device.
#pragma once

#include "PrintFolder.h"

#include <string>
#include <vector>

namespace fpeval {

struct PeerResult {
    std::string version;
    std::vector<bool> genuine; // match decisions, in the order of the pairs
    std::vector<bool> impostor;
    int failedEnrolments = 0; // a print libfprint could not enrol never matches
    double seconds = 0.0;
};

// True when the peer was built in (libfprint found at build time).
bool peerAvailable();

bool runPeer(const std::vector<Print> &prints, const std::vector<Pair> &genuine,
             const std::vector<Pair> &impostor, PeerResult &result, std::string &error);

} // namespace fpeval
