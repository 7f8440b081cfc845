/*
 * Control of the virtual fingerprint algorithm (the stand-in libID_Fpr.so).
 *
 * The stand-in exports the eleven FP_* entries of the algorithm library (declared in
 * interfaces/fpr.h) and these control functions for tests and tools. A test that links
 * the stand-in, or finds these functions in the loaded library, steers the very instance
 * the station talks to.
 *
 * Behaviour of the virtual algorithm:
 *  - images are 256 x 360 grey bytes, 92160 bytes, rows top to bottom;
 *  - FP_Begin gives 1 and starts the algorithm; every entry that grades, extracts or
 *    matches gives VALGO_ERR_NOT_BEGUN and writes nothing until then, and after FP_End;
 *  - FP_GetQualityScore writes 0 to 100 into its byte: ridge clarity over the finger's
 *    area. An empty platen or a blank image gives 20 or less, a light or partial touch 21
 *    to 53, a good impression 54 or more;
 *  - a template is 512 bytes and carries the image's minutiae (endings and bifurcations
 *    with their directions): bytes 0-1 "FS", byte 2 format 1, byte 3 the minutiae count,
 *    byte 4 the present flag (1 enrolled; 2 from FP_GenFeatureFromEmpty1, 3 from
 *    FP_GenFeatureFromEmpty2, both without minutiae), byte 5 the finger position code,
 *    byte 6 the quality of the enrolled image, byte 7 a checksum, from byte 8 four bytes a
 *    minutia, the rest zero. FP_FeatureExtract gives VALGO_ERR_NO_FEATURES (and a zeroed
 *    template) for an image with too few minutiae to tell a finger by;
 *  - FP_ImageMatch extracts the live image's minutiae and, like FP_FeatureMatch, writes a
 *    similarity from 0 to 1, whatever the finger's shift and rotation on the platen. The
 *    same finger scores above 0.68, the station's pass mark, another finger below. A
 *    template without minutiae, or anything that is not a template of this format,
 *    scores 0.
 *
 * Scripts replace the computed values for tests:
 *  - qualities: every image not graded before takes the next scripted quality (the last
 *    one repeats); an image graded before gets its quality again, so grading the best
 *    image once more gives the quality it was chosen with;
 *  - match scores, per finger position code: FP_ImageMatch with a template of that code
 *    writes the scripted score.
 *
 * Result codes of the FP_* entries: FP_OK (1) success; on failure the virtual algorithm's
 * own VALGO_ERR_* below.
 *
 * All functions are safe to call from any thread.
 */
#ifndef VIRTUAL_ALGORITHM_H
#define VIRTUAL_ALGORITHM_H

#include <fpr.h>

#if defined(_WIN32)
#define VALGO_API __declspec(dllexport)
#else
#define VALGO_API __attribute__((visibility("default")))
#endif

enum {
    VALGO_IMAGE_SIZE = FP_IMAGE_SIZE,
    VALGO_TEMPLATE_SIZE = FP_TEMPLATE_SIZE,
    VALGO_PRESENT_OFFSET = 4,
    VALGO_FINGER_OFFSET = 5
};

enum {
    VALGO_OK = FP_OK,
    VALGO_ERR_ARGUMENT = -1,    /* null buffer or value out of range */
    VALGO_ERR_NOT_BEGUN = -2,   /* FP_Begin has not succeeded */
    VALGO_ERR_UNSUPPORTED = -3, /* the virtual algorithm has no such function */
    VALGO_ERR_NO_FEATURES = -4  /* too few minutiae in the image for a template */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the state after load: not begun, no forced result, no scripts, an empty call
 * count. */
VALGO_API void valgo_reset(void);

/* Makes every later FP_Begin return `result` (a result of 1 begins as a success does),
 * until valgo_clear_forced_begin() or valgo_reset(). */
VALGO_API void valgo_force_begin_result(int result);
VALGO_API void valgo_clear_forced_begin(void);

/* Scripts the qualities of the next images graded, each 0 to 255; `qualities` is copied.
 * A count of 0 goes back to computed qualities. Returns 0, or -1 for a bad argument. */
VALGO_API int valgo_script_qualities(const int *qualities, int count);

/* FP_ImageMatch with a template whose byte 5 is `fingerCode` (0 to 255) writes `score`. */
VALGO_API void valgo_script_match_score(int fingerCode, float score);
VALGO_API void valgo_clear_match_scores(void);

/* Number of calls of `entry` (for example "FP_ImageMatch") since load or the last reset. */
VALGO_API int valgo_call_count(const char *entry);

#ifdef __cplusplus
}
#endif

#endif /* VIRTUAL_ALGORITHM_H */
