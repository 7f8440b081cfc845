/*
 * Looks up the master of a seed and class in a short list ordered by last use, or generates it. A
 * hit moves to the front; a miss enters there and pushes out the entry unused for longest.
 */
#include "MasterCache.h"

#include <deque>
#include <mutex>

namespace vscanner {

namespace {

constexpr std::size_t kKept = 4;

struct Entry {
    std::uint64_t seed;
    fpsim::FingerClass fingerClass;
    std::shared_ptr<const fpsim::MasterFingerprint> master;
};

} // namespace

std::shared_ptr<const fpsim::MasterFingerprint> masterOf(std::uint64_t seed,
                                                         fpsim::FingerClass fingerClass) {
    static std::mutex mutex;
    static std::deque<Entry> kept; // newest first
    // Held while generating too, so threads asking for the same finger at once generate it only
    // once.
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->seed == seed && it->fingerClass == fingerClass) {
            // Copied first, because erase destroys the entry.
            Entry found = *it;
            kept.erase(it);
            kept.push_front(found);
            return found.master;
        }
    }
    auto master =
        std::make_shared<const fpsim::MasterFingerprint>(fpsim::generateMaster(seed, fingerClass));
    kept.push_front({seed, fingerClass, master});
    if (kept.size() > kKept)
        kept.pop_back();
    return master;
}

} // namespace vscanner
