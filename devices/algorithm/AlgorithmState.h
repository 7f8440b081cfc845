#pragma once

#include "Guarded.h"

#include <cstdint>
#include <map>
#include <string>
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
    // Qualities handed out from the script, by image fingerprint: a ring whose room is taken
    // in full with the first image, so that a long run's memory does not grow as it fills.
    struct ScriptedImage {
        std::uint64_t key;
        unsigned char quality;
    };
    std::vector<ScriptedImage> scriptedImages;
    std::size_t scriptedNext = 0;     // the slot the next image takes once the ring is full
    std::map<int, float> matchScores; // by finger position code
    std::map<std::string, int> calls;

    void resetLocked();
    // The scripted quality of `image`, or -1 when no script runs.
    int scriptedQualityLocked(const unsigned char *image);
};

vdev::Guarded<AlgorithmState> &algorithmState();

} // namespace valgo
