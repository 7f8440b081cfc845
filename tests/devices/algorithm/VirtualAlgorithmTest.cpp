#include "VirtualAlgorithm.h"
#include "VirtualScanner.h"

#include <fpr.h>
#include <livescan.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

class VirtualAlgorithm : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes the framework skip the test body, so no test runs on an
    // algorithm or scanner that did not start.
    void SetUp() override {
        ASSERT_EQ(FP_Begin(), 1);
        ASSERT_EQ(LIVESCAN_Init(), 1);
    }

    // One capture of the finger `seed` pressed with `contrast`, or of the empty platen.
    static Bytes capture(int seed, int contrast) {
        // A negative seed means no finger, and contrast then has no effect; the tests pass -1 and
        // 0 for this.
        if (seed < 0)
            vscanner_lift_finger();
        else
            EXPECT_EQ(vscanner_place_synthetic_finger(static_cast<unsigned>(seed), contrast), 0);
        Bytes image(VALGO_IMAGE_SIZE);
        LIVESCAN_BeginCapture(0);
        LIVESCAN_GetFPRawData(0, image.data());
        LIVESCAN_EndCapture(0);
        return image;
    }

    // A settled capture of the live finger (seed, class) in placement `placement`.
    static Bytes live(int seed, int fingerClass, int placement) {
        EXPECT_EQ(vscanner_place_live_finger(static_cast<unsigned>(seed), fingerClass,
                                             static_cast<unsigned>(placement)),
                  0);
        Bytes image(VALGO_IMAGE_SIZE);
        // Each capture overwrites the one before, so only the last, settled image is returned. A
        // single capture, as taken by the helper above, would not give the finger time to settle.
        for (int i = 0; i < VSCANNER_SETTLE_CAPTURES; ++i) {
            LIVESCAN_BeginCapture(0);
            LIVESCAN_GetFPRawData(0, image.data());
            LIVESCAN_EndCapture(0);
        }
        return image;
    }

    static int quality(const Bytes &image) {
        // The start value 0xEE is 238, so a call that reports success without writing a grade
        // fails the checks for at most 20.
        unsigned char q = 0xEE;
        EXPECT_EQ(FP_GetQualityScore(image.data(), &q), 1);
        return q;
    }

    static Bytes enrol(int seed, unsigned char code) {
        Bytes templ(VALGO_TEMPLATE_SIZE);
        // The captured image is a temporary that lives until the whole expression ends, which is
        // long enough for the pointer passed to the call.
        EXPECT_EQ(FP_FeatureExtract(0, code, capture(seed, 100).data(), templ.data()), 1);
        return templ;
    }

    // Expects the comparison itself to return 1 even where the template is useless: an empty or
    // damaged template gives a score of 0, not an error code.
    static float similarity(const Bytes &image, const Bytes &templ) {
        float score = -1;
        EXPECT_EQ(FP_ImageMatch(image.data(), templ.data(), &score), 1);
        return score;
    }
};

TEST_F(VirtualAlgorithm, QualityTellsEmptyPlatenFromAFirmFinger) {
    EXPECT_LE(quality(Bytes(VALGO_IMAGE_SIZE, 0xF0)), 20); // a capture that wrote nothing
    EXPECT_LE(quality(capture(-1, 0)), 20);
    for (int seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        int firm = quality(capture(seed, 100));
        EXPECT_GE(firm, 54);
        EXPECT_LT(quality(capture(seed, 12)), firm); // a light touch grades lower
    }
}

// Templates are enrolled from a clean impression; the live finger is placed anew, shifted,
// turned and pressed differently, and settles before it is compared.
TEST_F(VirtualAlgorithm, GenuineFingerPassesAndOthersFail) {
    // With seed 1 the template gets code 11, the genuine finger is class 1 in placement 101, and
    // the other finger is seed 2, class 2, in placement 201. Classes wrap at five, so seed 6 is
    // class 1 again.
    for (int seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        Bytes templ = enrol(seed, static_cast<unsigned char>(10 + seed));
        EXPECT_EQ(templ[VALGO_PRESENT_OFFSET], 1);
        EXPECT_EQ(templ[VALGO_FINGER_OFFSET], 10 + seed);
        EXPECT_GT(similarity(live(seed, seed % 5, 100 + seed), templ), 0.68f);
        EXPECT_LT(similarity(live(seed + 1, (seed + 1) % 5, 200 + seed), templ), 0.68f);
        EXPECT_LT(similarity(capture(-1, 0), templ), 0.1f);
        float score = -1;
        // Both templates carry code 11 while templ carries 10 + seed, so from seed 2 on the codes
        // of a genuine pair differ, as 12 and 11 do. The score must come from the finger's
        // features and not from equal codes.
        Bytes same = enrol(seed, 11), other = enrol(seed + 1, 11);
        EXPECT_EQ(FP_FeatureMatch(templ.data(), same.data(), &score), 1);
        EXPECT_GT(score, 0.68f);
        EXPECT_EQ(FP_FeatureMatch(templ.data(), other.data(), &score), 1);
        EXPECT_LT(score, 0.68f);
    }
}

// A failed extraction still writes its output: the 0xEE filling must be replaced by zeros, so that
// no remains of an older template can be taken for a result.
TEST_F(VirtualAlgorithm, NoTemplateFromAnEmptyPlatenAndNoScoreFromGarbage) {
    Bytes templ(VALGO_TEMPLATE_SIZE, 0xEE);
    EXPECT_EQ(FP_FeatureExtract(0, 11, capture(-1, 0).data(), templ.data()), VALGO_ERR_NO_FEATURES);
    EXPECT_EQ(templ, Bytes(VALGO_TEMPLATE_SIZE, 0));
    Bytes garbage(VALGO_TEMPLATE_SIZE);
    for (int i = 0; i < VALGO_TEMPLATE_SIZE; ++i)
        garbage[i] = static_cast<unsigned char>(i * 37 + 11);
    // These bytes replace the start of the pattern, so that the zero score comes from the checksum
    // and not from the first bytes.
    garbage[0] = 'F';
    garbage[1] = 'S';
    garbage[2] = 1;
    EXPECT_EQ(similarity(capture(1, 100), garbage), 0.0f); // the checksum does not hold
}

// The flag tells the kinds apart: 1 for a template from a real image, 2 and 3 for the two empty
// ones. The 0xAA filling shows that flag and finger code are really written.
TEST_F(VirtualAlgorithm, EmptyTemplatesCarryFlagAndFingerButNoMinutiae) {
    Bytes first(VALGO_TEMPLATE_SIZE, 0xAA), second(VALGO_TEMPLATE_SIZE, 0xAA);
    ASSERT_EQ(FP_GenFeatureFromEmpty1(0, 16, first.data()), 1);
    ASSERT_EQ(FP_GenFeatureFromEmpty2(97, second.data()), 1);
    EXPECT_EQ(first[VALGO_PRESENT_OFFSET], 2);
    EXPECT_EQ(first[VALGO_FINGER_OFFSET], 16);
    EXPECT_EQ(second[VALGO_PRESENT_OFFSET], 3);
    EXPECT_EQ(second[VALGO_FINGER_OFFSET], 97);
    EXPECT_EQ(similarity(capture(1, 100), first), 0.0f);
}

TEST_F(VirtualAlgorithm, ScriptedQualitiesGoOnePerNewImageAndTheLastRepeats) {
    const int script[] = {21, 54, 30};
    ASSERT_EQ(valgo_script_qualities(script, 3), 0);
    // The four images show the same empty platen but must differ in their bytes, because a grade
    // is remembered by image. If b equalled a, it would get 21 again instead of 54.
    Bytes a = capture(-1, 0), b = capture(-1, 0), c = capture(-1, 0), d = capture(-1, 0);
    EXPECT_EQ(quality(a), 21);
    EXPECT_EQ(quality(b), 54);
    EXPECT_EQ(quality(c), 30);
    EXPECT_EQ(quality(d), 30);
    EXPECT_EQ(quality(b), 54); // graded again: the quality it had
    const int bad[] = {256};
    EXPECT_EQ(valgo_script_qualities(bad, 1), -1);
    // An empty script ends the scripting and also the remembered grades, so b falls back from 54
    // to a computed value.
    ASSERT_EQ(valgo_script_qualities(nullptr, 0), 0);
    EXPECT_LE(quality(b), 20); // computed again
    // Scripted, repeated and computed grades all count: a, b, c, d and twice more b.
    EXPECT_EQ(valgo_call_count("FP_GetQualityScore"), 6);
}

// The scripted score is tied to code 13 in the template and replaces the computed one exactly,
// although finger and template belong together. Once cleared, the same finger passes by its
// features.
TEST_F(VirtualAlgorithm, ScriptedMatchScoresGoByFingerCode) {
    Bytes templ = enrol(2, 13);
    valgo_script_match_score(13, 0.25f);
    EXPECT_EQ(similarity(capture(2, 100), templ), 0.25f);
    valgo_clear_match_scores();
    EXPECT_GT(similarity(capture(2, 100), templ), 0.68f);
    EXPECT_EQ(valgo_call_count("FP_ImageMatch"), 2);
}

// Outside begin and end each call returns its error code and leaves the outputs alone, which the
// start values 0xEE and -1 make visible.
TEST_F(VirtualAlgorithm, NothingIsComputedBeforeBeginOrAfterEnd) {
    Bytes image = capture(1, 100);
    ASSERT_EQ(FP_End(), 1);
    unsigned char q = 0xEE;
    float score = -1;
    Bytes templ(VALGO_TEMPLATE_SIZE, 0xEE);
    EXPECT_EQ(FP_GetQualityScore(image.data(), &q), VALGO_ERR_NOT_BEGUN);
    EXPECT_EQ(FP_ImageMatch(image.data(), templ.data(), &score), VALGO_ERR_NOT_BEGUN);
    EXPECT_EQ(FP_FeatureExtract(0, 11, image.data(), templ.data()), VALGO_ERR_NOT_BEGUN);
    EXPECT_EQ(q, 0xEE);
    EXPECT_EQ(score, -1);
    EXPECT_EQ(templ[0], 0xEE);
    // A begin that answers 0 must leave the algorithm closed, so the next grade is refused as
    // well.
    valgo_force_begin_result(0);
    EXPECT_EQ(FP_Begin(), 0);
    EXPECT_EQ(FP_GetQualityScore(image.data(), &q), VALGO_ERR_NOT_BEGUN);
    valgo_clear_forced_begin();
    EXPECT_EQ(FP_Begin(), 1);
    EXPECT_EQ(FP_GetQualityScore(image.data(), &q), 1);
}

// The images graded from a script are remembered, 4096 of them: the oldest goes first.
TEST_F(VirtualAlgorithm, ScriptedQualitiesAreRememberedForTheLatest4096Images) {
    const int script[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    ASSERT_EQ(valgo_script_qualities(script, 20), 0);
    Bytes image(VALGO_IMAGE_SIZE, 0x80);
    // Writes n into the first two bytes, low byte first, which gives each n an image of its own:
    // 4096 is 0x1000 and becomes 0 and 16.
    auto nth = [&](int n) {
        image[0] = static_cast<unsigned char>(n & 0xFF);
        image[1] = static_cast<unsigned char>(n >> 8);
        return quality(image);
    };
    // Fills the memory exactly. Images 0 to 19 take the values 1 to 20 and all later ones repeat
    // 20.
    for (int n = 0; n < 4096; ++n)
        nth(n);
    // Looking image 0 up does not make it younger. Image 4096 still pushes it out, though it was
    // graded just before, so the order is by first entry and not by last use.
    EXPECT_EQ(nth(0), 1) << "the first of 4096 is still known";
    EXPECT_EQ(nth(4096), 20) << "a new image takes the script's next (here its last) value";
    EXPECT_EQ(nth(1), 2) << "the second is known yet";
    EXPECT_EQ(nth(0), 20) << "the first went to make room";
    EXPECT_EQ(nth(4096), 20);
}

} // namespace
