#pragma once

#include <LibraryBinding.h>

#include <fpr.h>

// Entry points of the fingerprint algorithm library ID_Fpr, bound by name at run time.
// Every slot is null until its lookup succeeds; an entry that was not found is never called.
// Each entry has the type its declaration in fpr.h has (buffers and results are described
// there).
class FprBinding : public LibraryBinding {
public:
    // Loads ID_Fpr and looks up every entry, logging what fails.
    FprBinding() { bind("ID_Fpr", "Load ID_Fpr.dll false"); }
    ~FprBinding() { unbind(); }

    // In lookup order.
    Unused<decltype(FP_GetVersion)> getVersion{*this, "FP_GetVersion"};
    Entry<decltype(FP_Begin)> begin{*this, "FP_Begin"};
    Unused<decltype(FP_FeatureExtract)> featureExtract{*this, "FP_FeatureExtract"};
    Unused<decltype(FP_FeatureMatch)> featureMatch{*this, "FP_FeatureMatch"};
    Entry<decltype(FP_ImageMatch)> imageMatch{*this, "FP_ImageMatch"};
    Unused<decltype(FP_Compress)> compress{*this, "FP_Compress"};
    Unused<decltype(FP_Decompress)> decompress{*this, "FP_Decompress"};
    Entry<decltype(FP_GetQualityScore)> getQualityScore{*this, "FP_GetQualityScore"};
    Unused<decltype(FP_GenFeatureFromEmpty1)> genFeatureFromEmpty1{*this,
                                                                   "FP_GenFeatureFromEmpty1"};
    Unused<decltype(FP_GenFeatureFromEmpty2)> genFeatureFromEmpty2{*this,
                                                                   "FP_GenFeatureFromEmpty2"};
    Entry<decltype(FP_End)> end{*this, "FP_End"};
};
