#pragma once

#include <LibraryBinding.h>

// Entry points of the fingerprint algorithm library ID_Fpr, bound by name at run time.
// Every slot is null until its lookup succeeds; an entry that was not found is never called.
// Images are 92160 bytes (256 x 360 grey), templates 512 bytes; buffers are the caller's,
// and those an entry only reads are const. Every entry returns 1 on success.
class FprBinding : public LibraryBinding {
public:
    // Loads ID_Fpr and looks up every entry, logging what fails.
    FprBinding() { bind("ID_Fpr", "Load ID_Fpr.dll false"); }
    ~FprBinding() { unbind(); }

    // In lookup order.
    Unused getVersion{*this, "FP_GetVersion"};
    Entry<int()> begin{*this, "FP_Begin"};
    Unused featureExtract{*this, "FP_FeatureExtract"};
    Unused featureMatch{*this, "FP_FeatureMatch"};
    Entry<int(const unsigned char *image, const unsigned char *feature, float *similarity)>
        imageMatch{*this, "FP_ImageMatch"};
    Unused compress{*this, "FP_Compress"};
    Unused decompress{*this, "FP_Decompress"};
    Entry<int(const unsigned char *image, unsigned char *score)> getQualityScore{
        *this, "FP_GetQualityScore"};
    Unused genFeatureFromEmpty1{*this, "FP_GenFeatureFromEmpty1"};
    Unused genFeatureFromEmpty2{*this, "FP_GenFeatureFromEmpty2"};
    Entry<int()> end{*this, "FP_End"};
};
