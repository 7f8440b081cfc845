// The virtual algorithm's state, its scripts and its control interface.
#include "VirtualAlgorithm.h"

#include "AlgorithmState.h"

namespace valgo {

namespace {

// Images remembered with their scripted quality; far more than one pass captures before
// its comparison grades the best image again.
constexpr std::size_t RememberedImages = 4096;

// Reads VALGO_IMAGE_SIZE bytes whatever it is given, so the caller must pass a whole image.
// Keeping the 8-byte hash spares a copy of 92160 bytes for each remembered image.
std::uint64_t imageHash(const unsigned char *image) {
    std::uint64_t h = 1469598103934665603ull; // FNV-1a
    for (int i = 0; i < VALGO_IMAGE_SIZE; ++i)
        h = (h ^ image[i]) * 1099511628211ull;
    return h;
}

} // namespace

// The caller must hold the state's lock, as valgo_reset does.
void AlgorithmState::resetLocked() {
    begun = false;
    beginForced = false;
    forcedBeginResult = 0;
    qualityScript.clear();
    scriptPosition = 0;
    scriptedImages.clear();
    scriptedNext = 0;
    matchScores.clear();
    calls.clear();
}

// Gives -1 when no script is set, which no scripted quality can be. With the script {30, 60}, new
// images A, B and C get 30, 60 and 60, and A seen again gets 30 without moving the script on.
int AlgorithmState::scriptedQualityLocked(const unsigned char *image) {
    if (qualityScript.empty())
        return -1;
    const std::uint64_t key = imageHash(image);
    for (const ScriptedImage &known : scriptedImages)
        if (known.key == key)
            return known.quality;
    const int q = qualityScript[scriptPosition];
    // Stops on the last entry instead of running past it, which is what makes that quality repeat.
    if (scriptPosition + 1 < qualityScript.size())
        ++scriptPosition;
    // The cast loses nothing: valgo_script_qualities lets in only 0 to 255.
    const ScriptedImage entry{key, static_cast<unsigned char>(q)};
    if (scriptedImages.size() < RememberedImages) {
        scriptedImages.reserve(RememberedImages);
        scriptedImages.push_back(entry);
    } else {
        scriptedImages[scriptedNext] = entry; // the oldest goes
        // Wraps from 4095 to 0, so the list is overwritten in the order it was filled.
        scriptedNext = (scriptedNext + 1) % RememberedImages;
    }
    return q;
}

// Built at the first call, which C++ makes thread-safe; every control function below shares this
// one instance.
vdev::Guarded<AlgorithmState> &algorithmState() {
    static vdev::Guarded<AlgorithmState> state;
    return state;
}

} // namespace valgo

using valgo::algorithmState;

extern "C" {

VALGO_API void valgo_reset(void) {
    algorithmState().lock()->resetLocked();
}

VALGO_API void valgo_force_begin_result(int result) {
    auto locked = algorithmState().lock();
    valgo::AlgorithmState &s = *locked;
    s.beginForced = true;
    s.forcedBeginResult = result;
}

VALGO_API void valgo_clear_forced_begin(void) {
    auto locked = algorithmState().lock();
    valgo::AlgorithmState &s = *locked;
    s.beginForced = false;
}

VALGO_API int valgo_script_qualities(const int *qualities, int count) {
    if (count < 0 || (count > 0 && qualities == nullptr))
        return -1;
    // The whole list is checked before the state is touched, so a bad value leaves the earlier
    // script in force.
    for (int i = 0; i < count; ++i)
        if (qualities[i] < 0 || qualities[i] > 255)
            return -1;
    auto locked = algorithmState().lock();
    valgo::AlgorithmState &s = *locked;
    s.qualityScript.assign(qualities, qualities + count);
    s.scriptPosition = 0;
    // Images graded under the former script must be forgotten, or they would keep their old
    // qualities.
    s.scriptedImages.clear();
    s.scriptedNext = 0;
    return 0;
}

VALGO_API void valgo_script_match_score(int fingerCode, float score) {
    auto locked = algorithmState().lock();
    valgo::AlgorithmState &s = *locked;
    // Keeps the key within one byte, like the template's finger code: 261 becomes 5.
    s.matchScores[fingerCode & 0xFF] = score;
}

VALGO_API void valgo_clear_match_scores(void) {
    auto locked = algorithmState().lock();
    valgo::AlgorithmState &s = *locked;
    s.matchScores.clear();
}

VALGO_API int valgo_call_count(const char *entry) {
    if (entry == nullptr)
        return 0;
    auto locked = algorithmState().lock();
    valgo::AlgorithmState &s = *locked;
    // Uses find, since operator[] would add an entry for each unknown name asked about.
    auto it = s.calls.find(entry);
    return it == s.calls.end() ? 0 : it->second;
}

} // extern "C"
