#pragma once

#include "Guarded.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace valgo {

// Everything the virtual algorithm remembers; reached only through algorithmState().lock(),
// so the *Locked functions run under the lock.
struct AlgorithmState {
    bool begun = false;
    bool beginForced = false;
    int forcedBeginResult = 0;
    std::vector<int> qualityScript; // empty: qualities are computed
    std::size_t scriptPosition = 0;
    // Qualities handed out from the script, by image fingerprint, oldest first.
    std::unordered_map<std::uint64_t, unsigned char> scriptedImages;
    std::deque<std::uint64_t> scriptedOrder;
    std::map<int, float> matchScores; // by finger position code
    std::map<std::string, int> calls;

    void resetLocked();
    // The scripted quality of `image`, or -1 when no script runs.
    int scriptedQualityLocked(const unsigned char *image);
};

vdev::Guarded<AlgorithmState> &algorithmState();

} // namespace valgo
