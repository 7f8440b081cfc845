/*
 * Stands in for the libfprint peer in builds without it: runPeer just reports an error.
 */
#include "FprintPeer.h"

namespace fpeval {

bool peerAvailable() {
    return false;
}

bool runPeer(const std::vector<Print> &, const std::vector<Pair> &, const std::vector<Pair> &,
             PeerResult &, std::string &error) {
    error = "built without libfprint";
    return false;
}

} // namespace fpeval
