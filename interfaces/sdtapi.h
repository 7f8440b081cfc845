/*
 * sdtapi_x64: the reader interface library (SDT_* entries) that QRV_CARDLIB binds by name.
 *
 * The one declaration of its contract: the card library's binding takes each entry's type
 * from here, and every library that stands in its place (the virtual reader of the device
 * kit, our module driver) defines its entries against these declarations, so a type that
 * differs anywhere does not build.
 *
 * Calls. Plain C functions with the platform's C calling convention; int is 32 bits. Every
 * entry takes the reader port first, the number the station found open at start-up
 * (1001..1016). `flag`, the last argument of the card and module calls, is always 1 from the
 * station; a library may ignore it.
 *
 * Buffers are the caller's and stay the caller's: a library keeps no pointer after a call and
 * allocates nothing for the caller. Each buffer must hold at least the SDT_*_SIZE below; the
 * lengths, 32-bit integers the caller owns too, say how many bytes a read wrote.
 *
 * Results. The library passes on the status byte of the card security module (its SW3). The
 * station relies on two values only: SDT_FOUND from SDT_StartFindIDCard, SDT_OK from every
 * other entry; anything else is a failure to it. The module's other status bytes are named
 * below where our code tells them apart; the module also sends 0x10 checksum error, 0x11
 * length error, 0x21 bad command, 0x24 unrecognised error, 0x31 and 0x32 card-module
 * authentication failed, 0x33 information check failed, 0x40 wrong card, 0x47 random number
 * failed, 0x60 self-test failed and 0x66 module not authorised. Codes that a library returns
 * when no status came from a module are its own: the virtual reader's are in
 * devices/reader/include/VirtualReader.h, our module driver's (1..11) in
 * drivers/module/include/SdtModuleDriver.h. What the card library makes of them (its
 * QRV_READ_* results, QRV_READER_NOT_ANSWERING) is its own, in cardlib/include/QRV_CARDLIB.h.
 */
#ifndef READERDESK_SDTAPI_H
#define READERDESK_SDTAPI_H

#include <stdint.h>

/* The entries leave the library that defines them; declaring them exports nothing. */
#if defined(_WIN32)
#if defined(SDT_API_BUILD)
#define SDT_API __declspec(dllexport)
#else
#define SDT_API __declspec(dllimport)
#endif
#else
#define SDT_API __attribute__((visibility("default")))
#endif

/* Results (the module's status bytes). */
enum {
    SDT_OK = 144,             /* 0x90: success */
    SDT_FOUND = 159,          /* 0x9F: SDT_StartFindIDCard found a card */
    SDT_NO_NEW_MESSAGE = 145, /* 0x91: no content (the card holds no newer address) */
    SDT_NO_CARD = 128,        /* 0x80: no card found */
    SDT_SELECT_FAILED = 129,  /* 0x81: no card found to select */
    SDT_READ_FAILED = 65      /* 0x41: card not selected, or lifted during the read */
};

/* Sizes of the caller's buffers, in bytes. */
enum {
    SDT_FIND_INFO_SIZE = 4,     /* manageInfo of SDT_StartFindIDCard */
    SDT_SELECT_INFO_SIZE = 8,   /* manageInfo of SDT_SelectIDCard */
    SDT_TEXT_SIZE = 256,        /* the card's text block */
    SDT_PHOTO_SIZE = 1024,      /* the card's compressed photo */
    SDT_FINGERPRINT_MAX = 1024, /* fingerprint data: 0 to 1024 bytes, two 512-byte templates */
    SDT_SAM_ID_SIZE = 64,       /* the module number as text, terminating zero included */
    SDT_NEW_ADDRESS_MAX = 70    /* the latest address appended to the card */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the port. SDT_OK when it is open (also when it was open already). */
SDT_API int SDT_OpenPort(int port);

/* Closes the port that SDT_OpenPort opened. SDT_OK; the station does not read the result. */
SDT_API int SDT_ClosePort(int port);

/* Looks for a card. SDT_FOUND when one is there, SDT_NO_CARD when not. manageInfo:
 * SDT_FIND_INFO_SIZE bytes that the library may write (the station passes it zeroed and never
 * reads it). */
SDT_API int SDT_StartFindIDCard(int port, unsigned char *manageInfo, int flag);

/* Selects the card found. SDT_OK, or SDT_SELECT_FAILED. manageInfo: SDT_SELECT_INFO_SIZE
 * bytes that the library may write (zeroed by the station, never read). */
SDT_API int SDT_SelectIDCard(int port, unsigned char *manageInfo, int flag);

/* Reads the selected card's text (SDT_TEXT_SIZE) and photo (SDT_PHOTO_SIZE) blocks into the
 * caller's buffers and sets each length to the bytes written. SDT_OK, or SDT_READ_FAILED. */
SDT_API int SDT_ReadBaseMsg(int port, unsigned char *text, int32_t *textLength,
                            unsigned char *photo, int32_t *photoLength, int flag);

/* As SDT_ReadBaseMsg, and the card's fingerprint data, 0 to SDT_FINGERPRINT_MAX bytes, with
 * *fingerprintLength its length (0: the card carries none). The station's read: it takes
 * the text as SDT_TEXT_SIZE and the photo as SDT_PHOTO_SIZE bytes whatever their lengths
 * say, and at most SDT_FINGERPRINT_MAX bytes of fingerprint data. */
SDT_API int SDT_ReadBaseFPMsg(int port, unsigned char *text, int32_t *textLength,
                              unsigned char *photo, int32_t *photoLength,
                              unsigned char *fingerprint, int32_t *fingerprintLength, int flag);

/* As the two reads above, the blocks written to the files named (zero-terminated paths, the
 * caller's); the lengths set as there. The station never calls them. */
SDT_API int SDT_ReadBaseMsgToFile(int port, const char *textFile, int32_t *textLength,
                                  const char *photoFile, int32_t *photoLength, int flag);
SDT_API int SDT_ReadBaseFPMsgToFile(int port, const char *textFile, int32_t *textLength,
                                    const char *photoFile, int32_t *photoLength,
                                    const char *fingerprintFile, int32_t *fingerprintLength,
                                    int flag);

/* The module number as zero-terminated text, "AA.BB-CCCCCCCC-DDDDDDDDDD-EEEEEEEEEE", into
 * samId (SDT_SAM_ID_SIZE bytes). SDT_OK. Never called by the station. */
SDT_API int SDT_GetSAMIDToStr(int port, char *samId, int flag);

/* Resets the module. SDT_OK. Never called by the station. */
SDT_API int SDT_ResetSAM(int port, int flag);

/* The latest address appended to the card (at most SDT_NEW_ADDRESS_MAX bytes) and its
 * length; SDT_NO_NEW_MESSAGE when the card holds none. Never called by the station. */
SDT_API int SDT_ReadNewAppMsg(int port, unsigned char *message, int32_t *messageLength, int flag);

#ifdef __cplusplus
}
#endif

#endif /* READERDESK_SDTAPI_H */
