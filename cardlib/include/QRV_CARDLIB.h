/*
 * QRV_CARDLIB: the card reader library of ReaderDesk.
 *
 * One process-wide reader session behind 22 flat C functions. The library binds the
 * reader interface library (sdtapi_x64) while it is itself being loaded, reads one card
 * per QRV_ReadIDCard call, decodes the card text into fixed-width UTF-8 fields and
 * leaves the holder's photo (zp.bmp) and fingerprint templates (fp.dat) in the process's
 * working directory.
 *
 * Ownership: every buffer is the caller's. The library allocates nothing that the caller
 * frees and keeps no pointer passed to it.
 *
 * Threads: the session has no lock. Calls must not overlap; make them all from one
 * thread at a time.
 */
#ifndef QRV_CARDLIB_H
#define QRV_CARDLIB_H

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#if defined(QRV_CARDLIB_BUILD)
#define QRV_API __declspec(dllexport)
#else
#define QRV_API __declspec(dllimport)
#endif
#else
#define QRV_API __attribute__((visibility("default")))
#endif

/* Results of QRV_ReadIDCard. 0, 1 and 2 are the document type of the card read. */
enum {
    QRV_TYPE_RESIDENT_ID = 0,     /* resident identity card */
    QRV_TYPE_HMT_PERMIT = 1,      /* Hong Kong/Macao/Taiwan residence permit */
    QRV_TYPE_FOREIGNER = 2,       /* foreigner's permanent residence identity card */
    QRV_READ_NO_CARD = -1,        /* no card found on the reader */
    QRV_READ_NOT_SELECTED = -2,   /* card found but not selected */
    QRV_READ_NOT_READ = -3,       /* card selected but its data could not be read */
    QRV_READ_NOT_INITIALISED = -4 /* no port open: QRV_ReaderInit never succeeded */
};

/* QRV_Get after a read whose fingerprint templates were not left in fp.dat. */
enum { QRV_FINGERPRINTS_NOT_STORED = -1000 };
/* QRV_Get after a read that failed because the reader did not answer (unplugged, or its
 * port no longer works): the reader interface gave a failure of the reader itself where
 * "no card" or "not selected" was asked. The read's own result is unchanged (-1 or -2). */
enum { QRV_READER_NOT_ANSWERING = -1001 };

/*
 * Width in bytes of each field slot: the least capacity its getter accepts. A slot holds
 * UTF-8 text followed by zero bytes; text that fills the slot has NO terminating zero,
 * so read a field up to its first zero byte or its width, whichever comes first, or pass
 * a buffer one byte larger than the width.
 */
enum {
    QRV_NAME_SIZE = 24,
    QRV_NATION_SIZE = 24,
    QRV_SEX_SIZE = 12,
    QRV_BIRTH_SIZE = 24,
    QRV_ADDRESS_SIZE = 128,
    QRV_ID_SIZE = 24,
    QRV_ISSUE_SIZE = 128,
    QRV_START_DATE_SIZE = 24,
    QRV_END_DATE_SIZE = 24,
    QRV_PASSNUMBER_SIZE = 18,
    QRV_VISANUMBER_SIZE = 4,
    QRV_ENGLISH_NAME_SIZE = 120,
    QRV_PERMIT_NUMBER_SIZE = 30,
    QRV_NATIONALITY_SIZE = 6,
    QRV_CHINESE_NAME_SIZE = 24,
    QRV_CERTIFICATES_VERSION_SIZE = 4,
    QRV_ACCEPTANCE_AUTHORITY_SIZE = 8
};

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Control ---------------------------------------------------------------------- */

/* Opens the reader on `port` (1001 upward). Returns true when the port opened. Always
 * forgets the card held. A failure also undoes an earlier success: reads then give -4. */
QRV_API bool QRV_ReaderInit(int port);

/* Reads one card on `port`. Removes zp.bmp and fp.dat first, whatever happens next.
 * Returns the document type (0, 1, 2) or QRV_READ_NO_CARD .. QRV_READ_NOT_INITIALISED.
 * After a card was read, zp.bmp holds its photo when the photo decoded, and fp.dat (1024
 * bytes, owner-only) its fingerprint templates when a card of type 0 or 1 carries any. */
QRV_API int QRV_ReadIDCard(int port);

/* Closes `port` if QRV_ReaderInit opened one, and removes zp.bmp and fp.dat. The last
 * card stays available to the getters. The result means nothing; ignore it. */
QRV_API int QRV_ReaderFree(int port);

/* Result of the photo decoding of the last read (the PimGetBmp result: 0 decoded,
 * otherwise a failure code of PhotoDecode.h); 0 before the first read. For logging.
 * One value is no photo result: QRV_FINGERPRINTS_NOT_STORED after a read of a card of
 * type 0 or 1 whose fp.dat does not hold its templates (it carries templates that could
 * not be written, or an earlier card's fp.dat could not be removed). The card's
 * fingerprint check cannot run then; without that value, no fp.dat after a read of type 0
 * or 1 means the card has no templates. Another is QRV_READER_NOT_ANSWERING, after a
 * read that failed because the reader itself did not answer. */
QRV_API int QRV_Get(void);

/* Document type (0, 1, 2) of the card held, or -1 when no card is held. */
QRV_API int QRV_GetCertificatesType(void);

/* ---- Field getters -----------------------------------------------------------------
 * Each copies one field of the card held into `buffer`, whose size is `capacity` bytes:
 *  - false, buffer untouched: no card held (none read yet, or the last read failed);
 *  - false, buffer untouched: capacity below the field's width (negative included);
 *  - true: all `capacity` bytes zeroed, then the field's full width copied to the start.
 * A field the card's type does not carry comes back as an empty string.
 * Types: (0,1) resident card and permit, (2) foreigner's card. */
QRV_API bool QRV_GetName(char *buffer, int capacity);                    /* 24, (0,1) */
QRV_API bool QRV_GetNation(char *buffer, int capacity);                  /* 24, (0,1) */
QRV_API bool QRV_GetSex(char *buffer, int capacity);                     /* 12, all */
QRV_API bool QRV_GetBirth(char *buffer, int capacity);                   /* 24, all */
QRV_API bool QRV_GetAddress(char *buffer, int capacity);                 /* 128, (0,1) */
QRV_API bool QRV_GetId(char *buffer, int capacity);                      /* 24, (0,1) */
QRV_API bool QRV_GetIssue(char *buffer, int capacity);                   /* 128, (0,1) */
QRV_API bool QRV_GetStartDate(char *buffer, int capacity);               /* 24, all */
QRV_API bool QRV_GetEndDate(char *buffer, int capacity);                 /* 24, all */
QRV_API bool QRV_GetPassnumber(char *buffer, int capacity);              /* 18, (0,1) */
QRV_API bool QRV_GetVisanumber(char *buffer, int capacity);              /* 4, (0,1) */
QRV_API bool QRV_GetEnglishName(char *buffer, int capacity);             /* 120, (2) */
QRV_API bool QRV_GetPermantrResidencePermit(char *buffer, int capacity); /* 30, (2) */
QRV_API bool QRV_GetNationlity(char *buffer, int capacity);              /* 6, (2) */
QRV_API bool QRV_GetChineseName(char *buffer, int capacity);             /* 24, (2) */
QRV_API bool QRV_GetCertificatesVersion(char *buffer, int capacity);     /* 4, (2) */
QRV_API bool QRV_GetAcceptanceAuthority(char *buffer, int capacity);     /* 8, (2) */

#ifdef __cplusplus
}
#endif

#endif /* QRV_CARDLIB_H */
