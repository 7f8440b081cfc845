/*
 * ID_Fpr: the fingerprint algorithm library (FP_* entries) that ReaderDesk binds by name when
 * its main window is built.
 *
 * The one declaration of its contract: the station's binding takes each entry's type from
 * here, and the virtual algorithm of the device kit defines its entries against these
 * declarations, so a type that differs anywhere does not build.
 *
 * Calls. Plain C functions with the platform's C calling convention; int is 32 bits, float
 * single precision. The station calls FP_Begin and FP_End on its GUI thread, the grading and
 * matching on its fingerprint thread.
 *
 * Images are what the capture library delivers (livescan.h): 256 x 360 grey bytes, rows top
 * to bottom, FP_IMAGE_SIZE bytes. A template is FP_TEMPLATE_SIZE bytes, as the card carries
 * it (the card's fp.dat holds two). Every buffer is the caller's and at least the size given
 * at its entry; buffers an entry only reads are const; a library keeps no pointer after a call.
 *
 * Results: FP_OK on success. The station relies on it from FP_Begin only (anything else:
 * fingerprint checking is unavailable) and reads no other entry's result, only what the entry
 * wrote. The failure codes are each library's own: the virtual algorithm's (VALGO_ERR_*) are
 * in devices/algorithm/include/VirtualAlgorithm.h.
 */
#ifndef READERDESK_FPR_H
#define READERDESK_FPR_H

/* The entries leave the library that defines them; declaring them exports nothing. */
#if defined(_WIN32)
#if defined(FP_API_BUILD)
#define FP_API __declspec(dllexport)
#else
#define FP_API __declspec(dllimport)
#endif
#else
#define FP_API __attribute__((visibility("default")))
#endif

enum { FP_OK = 1 };

/* Sizes of the caller's buffers, in bytes. */
enum {
    FP_IMAGE_SIZE = 92160,
    FP_TEMPLATE_SIZE = 512,
    FP_VERSION_SIZE = 4 /* FP_GetVersion */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Never called by the station: the library's version into version, FP_VERSION_SIZE bytes. */
FP_API int FP_GetVersion(unsigned char *version);

/* Starts the algorithm. FP_OK when it is ready. */
FP_API int FP_Begin(void);

/* Never called by the station: */
/* The template of image (FP_IMAGE_SIZE) into feature (FP_TEMPLATE_SIZE). scannerType and
 * fingerCode (the finger's position code, byte 5 of a template) go into the template. */
FP_API int FP_FeatureExtract(unsigned char scannerType, unsigned char fingerCode,
                             const unsigned char *image, unsigned char *feature);
/* The similarity of two templates (FP_TEMPLATE_SIZE each) into *similarity, higher is
 * better. */
FP_API int FP_FeatureMatch(const unsigned char *first, const unsigned char *second,
                           float *similarity);

/* The similarity of a live image (FP_IMAGE_SIZE) to a card's template (FP_TEMPLATE_SIZE)
 * into *similarity, higher is better; the station's pass mark is above 0.68. Result not
 * read. */
FP_API int FP_ImageMatch(const unsigned char *image, const unsigned char *feature,
                         float *similarity);

/* Never called by the station: an image compressed into compressed (*compressedLength bytes
 * written) and back into image (FP_IMAGE_SIZE). */
FP_API int FP_Compress(unsigned char scannerType, unsigned char enrolResult,
                       unsigned char fingerCode, const unsigned char *image, int compressRatio,
                       unsigned char *compressed, int *compressedLength);
FP_API int FP_Decompress(const unsigned char *compressed, int compressedLength,
                         unsigned char *image);

/* The quality of image (FP_IMAGE_SIZE) into the one byte *score, higher is better (the
 * station's thresholds are 20, 30 and 54). Result not read. */
FP_API int FP_GetQualityScore(const unsigned char *image, unsigned char *score);

/* Never called by the station: a template (FP_TEMPLATE_SIZE) into feature for a finger
 * that could not be enrolled (FP_GenFeatureFromEmpty1) or is missing (...Empty2). */
FP_API int FP_GenFeatureFromEmpty1(unsigned char scannerType, unsigned char fingerCode,
                                   unsigned char *feature);
FP_API int FP_GenFeatureFromEmpty2(unsigned char fingerCode, unsigned char *feature);

/* Ends what FP_Begin started. Result not read. */
FP_API int FP_End(void);

#ifdef __cplusplus
}
#endif

#endif /* READERDESK_FPR_H */
