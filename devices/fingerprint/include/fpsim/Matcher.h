// Minutiae matching: invariant to translation and to rotation up to a right angle (far more
// than a placement turns a finger), tolerant of skin distortion.
#pragma once

#include "fpsim/Extractor.h"
#include "fpsim/Minutia.h"
#include "fpsim/Template.h"

#include <cstdint>
#include <vector>

namespace fpsim {

// The station accepts a similarity above this.
constexpr float kPassMark = 0.68f;

struct MatchDetail {
    float score = 0.0f; // similarity 0..1
    float raw = 0.0f;   // the pairing measure the score is scaled from (calibration)
    int paired = 0;     // minutiae paired under the best alignment
    // Pairs besides with what either side's clean-up took away (the probe image's, or the
    // gallery's as its template carries it).
    int secondaryPairs = 0;
    float weight = 0.0f; // all pairs, each weighted by how well its neighbours agree
    // Minutiae of each set inside the common area, each counted by its reliability (0.3..1, from
    // its quality).
    float probeOverlap = 0.0f;
    float galleryOverlap = 0.0f;
    // Gallery minutiae on the probe's finger under the alignment, and how well their
    // directions follow the probe's ridges there (-1..1; only from matchFeaturesDetail, whose
    // score it lowers where it is poor).
    int fieldSamples = 0;
    float fieldAgreement = 0.0f;
    // Ridge counts between paired minutiae and their paired neighbours, gallery against
    // probe: how many were compared, how many were equal, how many differed by one at most.
    int ridgeChecks = 0;
    int ridgeExact = 0;
    int ridgeClose = 0;
};

MatchDetail matchMinutiaeDetail(const std::vector<Minutia> &probe,
                                const std::vector<Minutia> &gallery);
// The same for a probe image's features against gallery minutiae: the probe's ridge
// orientation field also checks the alignment.
MatchDetail matchFeaturesDetail(const Features &probe, const std::vector<Minutia> &gallery);
// With the gallery's secondary minutiae too (what its template carries of them): the probe's
// unpaired minutiae may pair with those, for less.
MatchDetail matchFeaturesDetail(const Features &probe, const std::vector<Minutia> &gallery,
                                const std::vector<Minutia> &gallerySecondary);
// Similarity 0..1 of two minutiae sets.
float matchMinutiae(const std::vector<Minutia> &probe, const std::vector<Minutia> &gallery);
// Similarity 0..1 of a live image (256 x 360) and a template; 0 for an invalid template.
float matchImage(const std::uint8_t *image, const std::uint8_t tmpl[kTemplateSize]);

} // namespace fpsim
