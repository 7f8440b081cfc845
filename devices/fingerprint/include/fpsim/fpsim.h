// Synthetic fingerprints, quality, minutiae templates and matching.
#pragma once

#include "fpsim/Extractor.h"
#include "fpsim/Image.h"
#include "fpsim/Impression.h"
#include "fpsim/MasterFingerprint.h"
#include "fpsim/Matcher.h"
#include "fpsim/Minutia.h"
#include "fpsim/Quality.h"
#include "fpsim/Rng.h"
#include "fpsim/Template.h"
