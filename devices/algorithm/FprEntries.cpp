// The eleven FP_* entries of the algorithm library, as the virtual algorithm answers them.
// A fault variant is built with VDEV_OMIT_<entry> defined and lacks that entry.
#include "VirtualAlgorithm.h"

#include "AlgorithmState.h"
#include "ImageAnalysis.h"

#include <fpr.h>

#include <cstring>

using valgo::AlgorithmState;
using valgo::algorithmState;

namespace {

// Locks the state and counts one call of `entry`.
struct EntryCall : vdev::EntryCall<AlgorithmState> {
    explicit EntryCall(const char *entry)
        : vdev::EntryCall<AlgorithmState>(algorithmState(), entry) {}
};

// Counts one call of `entry`; true when the algorithm has begun. The work itself runs
// outside the lock, so a slow match holds up no control call.
bool begun(const char *entry) {
    EntryCall call(entry);
    return call.state().begun;
}

} // namespace

extern "C" {

// Writes the version, 1.0.0.0, into `version` (caller-owned, FP_VERSION_SIZE bytes).
#ifndef VDEV_OMIT_FP_GetVersion
VALGO_API int FP_GetVersion(unsigned char *version) {
    EntryCall call("FP_GetVersion");
    if (version == nullptr)
        return VALGO_ERR_ARGUMENT;
    const unsigned char v[FP_VERSION_SIZE] = {1, 0, 0, 0};
    std::memcpy(version, v, sizeof v);
    return VALGO_OK;
}
#endif

#ifndef VDEV_OMIT_FP_Begin
VALGO_API int FP_Begin(void) {
    EntryCall call("FP_Begin");
    AlgorithmState &s = call.state();
    if (s.beginForced) {
        s.begun = s.forcedBeginResult == VALGO_OK;
        return s.forcedBeginResult;
    }
    s.begun = true;
    return VALGO_OK;
}
#endif

// Writes the template of `image` (92160 bytes) into `feature` (caller-owned, 512 bytes).
#ifndef VDEV_OMIT_FP_FeatureExtract
VALGO_API int FP_FeatureExtract(unsigned char scannerType, unsigned char fingerCode,
                                const unsigned char *image, unsigned char *feature) {
    (void)scannerType;
    if (!begun("FP_FeatureExtract"))
        return VALGO_ERR_NOT_BEGUN;
    if (image == nullptr || feature == nullptr)
        return VALGO_ERR_ARGUMENT;
    return valgo::extractTemplate(image, fingerCode, feature) ? VALGO_OK : VALGO_ERR_NO_FEATURES;
}
#endif

// Writes the similarity of two templates (512 bytes each) into `similarity`.
#ifndef VDEV_OMIT_FP_FeatureMatch
VALGO_API int FP_FeatureMatch(const unsigned char *first, const unsigned char *second,
                              float *similarity) {
    if (!begun("FP_FeatureMatch"))
        return VALGO_ERR_NOT_BEGUN;
    if (first == nullptr || second == nullptr || similarity == nullptr)
        return VALGO_ERR_ARGUMENT;
    *similarity = valgo::matchTemplates(first, second);
    return VALGO_OK;
}
#endif

// Writes the similarity of `image` (92160 bytes) to `feature` (512 bytes) into `similarity`.
#ifndef VDEV_OMIT_FP_ImageMatch
VALGO_API int FP_ImageMatch(const unsigned char *image, const unsigned char *feature,
                            float *similarity) {
    bool scripted = false;
    float score = 0.0f;
    {
        EntryCall call("FP_ImageMatch");
        AlgorithmState &s = call.state();
        if (!s.begun)
            return VALGO_ERR_NOT_BEGUN;
        if (image == nullptr || feature == nullptr || similarity == nullptr)
            return VALGO_ERR_ARGUMENT;
        auto found = s.matchScores.find(feature[VALGO_FINGER_OFFSET]);
        scripted = found != s.matchScores.end();
        if (scripted)
            score = found->second;
    }
    *similarity = scripted ? score : valgo::match(image, feature);
    return VALGO_OK;
}
#endif

// The virtual algorithm keeps images raw; it offers no compression.
#ifndef VDEV_OMIT_FP_Compress
VALGO_API int FP_Compress(unsigned char scannerType, unsigned char enrolResult,
                          unsigned char fingerCode, const unsigned char *image, int compressRatio,
                          unsigned char *compressed, int *compressedLength) {
    (void)scannerType, (void)enrolResult, (void)fingerCode, (void)image, (void)compressRatio,
        (void)compressed, (void)compressedLength;
    EntryCall call("FP_Compress");
    return VALGO_ERR_UNSUPPORTED;
}
#endif

#ifndef VDEV_OMIT_FP_Decompress
VALGO_API int FP_Decompress(const unsigned char *compressed, int compressedLength,
                            unsigned char *image) {
    (void)compressed, (void)compressedLength, (void)image;
    EntryCall call("FP_Decompress");
    return VALGO_ERR_UNSUPPORTED;
}
#endif

// Writes the quality of `image` (92160 bytes), 0 to 100, into `score` (one byte).
#ifndef VDEV_OMIT_FP_GetQualityScore
VALGO_API int FP_GetQualityScore(const unsigned char *image, unsigned char *score) {
    int scripted = -1;
    {
        EntryCall call("FP_GetQualityScore");
        AlgorithmState &s = call.state();
        if (!s.begun)
            return VALGO_ERR_NOT_BEGUN;
        if (image == nullptr || score == nullptr)
            return VALGO_ERR_ARGUMENT;
        scripted = s.scriptedQualityLocked(image);
    }
    *score = scripted >= 0 ? static_cast<unsigned char>(scripted) : valgo::quality(image);
    return VALGO_OK;
}
#endif

// A template for a finger that could not be enrolled (present flag 2) into `feature`.
#ifndef VDEV_OMIT_FP_GenFeatureFromEmpty1
VALGO_API int FP_GenFeatureFromEmpty1(unsigned char scannerType, unsigned char fingerCode,
                                      unsigned char *feature) {
    (void)scannerType;
    EntryCall call("FP_GenFeatureFromEmpty1");
    if (!call.state().begun)
        return VALGO_ERR_NOT_BEGUN;
    if (feature == nullptr)
        return VALGO_ERR_ARGUMENT;
    valgo::emptyTemplate(2, fingerCode, feature);
    return VALGO_OK;
}
#endif

// A template for a missing finger (present flag 3) into `feature`.
#ifndef VDEV_OMIT_FP_GenFeatureFromEmpty2
VALGO_API int FP_GenFeatureFromEmpty2(unsigned char fingerCode, unsigned char *feature) {
    EntryCall call("FP_GenFeatureFromEmpty2");
    if (!call.state().begun)
        return VALGO_ERR_NOT_BEGUN;
    if (feature == nullptr)
        return VALGO_ERR_ARGUMENT;
    valgo::emptyTemplate(3, fingerCode, feature);
    return VALGO_OK;
}
#endif

#ifndef VDEV_OMIT_FP_End
VALGO_API int FP_End(void) {
    EntryCall call("FP_End");
    call.state().begun = false;
    return VALGO_OK;
}
#endif

} // extern "C"
