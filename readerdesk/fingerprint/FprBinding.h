#pragma once

#include <QLibrary>

// Entry points of the fingerprint algorithm library ID_Fpr, bound by name at run time.
// Every slot is null until its lookup succeeds; an entry that was not found is never called.
class FprBinding {
public:
    // Images are 92160 bytes (256 x 360 grey), templates 512 bytes; buffers are the
    // caller's, and those an entry only reads are const. Every entry returns 1 on success.
    // The types are the library's own: a call through a pointer of another type is
    // undefined, even where only a const differs.
    using GetVersionFn = int (*)(unsigned char *version);
    using BeginFn = int (*)();
    using FeatureExtractFn = int (*)(unsigned char scannerType, unsigned char fingerCode,
                                     const unsigned char *image, unsigned char *feature);
    using FeatureMatchFn = int (*)(const unsigned char *first, const unsigned char *second,
                                   float *similarity);
    using ImageMatchFn = int (*)(const unsigned char *image, const unsigned char *feature,
                                 float *similarity);
    using CompressFn = int (*)(unsigned char scannerType, unsigned char enrolResult,
                               unsigned char fingerCode, const unsigned char *image,
                               int compressRatio, unsigned char *compressed, int *compressedLength);
    using DecompressFn = int (*)(const unsigned char *compressed, int compressedLength,
                                 unsigned char *image);
    using GetQualityScoreFn = int (*)(const unsigned char *image, unsigned char *score);
    using GenFeatureFromEmpty1Fn = int (*)(unsigned char scannerType, unsigned char fingerCode,
                                           unsigned char *feature);
    using GenFeatureFromEmpty2Fn = int (*)(unsigned char fingerCode, unsigned char *feature);
    using EndFn = int (*)();

    // The table, in lookup order.
    enum Entry {
        GetVersion,
        Begin,
        FeatureExtract,
        FeatureMatch,
        ImageMatch,
        Compress,
        Decompress,
        GetQualityScore,
        GenFeatureFromEmpty1,
        GenFeatureFromEmpty2,
        End,
        EntryCount
    };
    static const char *const EntryNames[EntryCount];

    // Loads ID_Fpr and looks up every entry, logging what fails.
    FprBinding();
    ~FprBinding();
    FprBinding(const FprBinding &) = delete;
    FprBinding &operator=(const FprBinding &) = delete;

    bool resolved(Entry entry) const { return m_entries[entry] != nullptr; }
    // Every entry that starting, a pass and releasing call is bound.
    bool complete() const;

    BeginFn begin() const { return reinterpret_cast<BeginFn>(m_entries[Begin]); }
    ImageMatchFn imageMatch() const {
        return reinterpret_cast<ImageMatchFn>(m_entries[ImageMatch]);
    }
    GetQualityScoreFn getQualityScore() const {
        return reinterpret_cast<GetQualityScoreFn>(m_entries[GetQualityScore]);
    }
    EndFn end() const { return reinterpret_cast<EndFn>(m_entries[End]); }

    // Unloads the library, if it was loaded, and empties every slot.
    void unbind();

private:
    QFunctionPointer m_entries[EntryCount] = {};
    QLibrary m_library;
};
