/*
 * Thin layer over fpsim: images and templates go straight through, and the results come back
 * unchanged.
 */
#include "ImageAnalysis.h"

#include "fpsim/Matcher.h"
#include "fpsim/Quality.h"
#include "fpsim/Template.h"

#include <vector>

namespace valgo {

unsigned char quality(const unsigned char *image) {
    return fpsim::qualityScore(image);
}

bool extractTemplate(const unsigned char *image, unsigned char fingerCode, unsigned char *templ) {
    return fpsim::makeTemplate(image, fingerCode, templ);
}

float match(const unsigned char *image, const unsigned char *templ) {
    return fpsim::matchImage(image, templ);
}

float matchTemplates(const unsigned char *first, const unsigned char *second) {
    std::vector<fpsim::Minutia> a, b;
    // A side that does not decode gives 0, the same score as no likeness at all.
    if (!fpsim::decodeTemplate(first, a) || !fpsim::decodeTemplate(second, b))
        return 0.0f;
    return fpsim::matchMinutiae(a, b);
}

void emptyTemplate(unsigned char presentFlag, unsigned char fingerCode, unsigned char *templ) {
    fpsim::encodeTemplate({}, fingerCode, 0, templ);
    // Set after encoding, so the caller's flag stands whatever the encoder put there.
    templ[fpsim::kTemplatePresentOffset] = presentFlag;
}

} // namespace valgo
