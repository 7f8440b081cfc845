/*
 * Entry points of the reader interface library (sdtapi_x64) as the virtual reader
 * exports them. Codes: 144 success, 159 card found; any other value is a failure.
 *
 * Every call takes the reader port first. `flag` (the last argument of the card calls)
 * is what the station always passes as 1; the virtual reader records but ignores it.
 * Buffers and lengths are the caller's; the reader writes at most:
 *   manage buffers: 4 bytes (find) and 8 bytes (select);
 *   text 256, photo 1024, fingerprint 1024 bytes, new address message 70 bytes;
 *   SAM identity: a zero-terminated string of at most 64 bytes.
 */
#ifndef SDT_API_H
#define SDT_API_H

#if defined(_WIN32)
#define SDT_API __declspec(dllexport)
#else
#define SDT_API __attribute__((visibility("default")))
#endif

enum {
    SDT_OK = 144,             /* 0x90 */
    SDT_FOUND = 159,          /* 0x9F */
    SDT_NO_NEW_MESSAGE = 145, /* 0x91: the card holds no newer address */
    SDT_PORT_FAILED = 1,      /* port not attached, not open, or already open */
    SDT_NO_CARD = 128,        /* 0x80: no card found */
    SDT_SELECT_FAILED = 129,  /* 0x81: no card found to select */
    SDT_READ_FAILED = 65,     /* 0x41: card not selected or lifted */
    SDT_FILE_FAILED = 2       /* an output file could not be written */
};

#ifdef __cplusplus
extern "C" {
#endif

SDT_API int SDT_OpenPort(int port);
SDT_API int SDT_ClosePort(int port);
SDT_API int SDT_StartFindIDCard(int port, unsigned char *manageInfo, int flag);
SDT_API int SDT_SelectIDCard(int port, unsigned char *manageInfo, int flag);
SDT_API int SDT_ReadBaseMsg(int port, unsigned char *text, int *textLength, unsigned char *photo,
                            int *photoLength, int flag);
SDT_API int SDT_ReadBaseFPMsg(int port, unsigned char *text, int *textLength, unsigned char *photo,
                              int *photoLength, unsigned char *fingerprint, int *fingerprintLength,
                              int flag);
SDT_API int SDT_ReadBaseMsgToFile(int port, const char *textFile, int *textLength,
                                  const char *photoFile, int *photoLength, int flag);
SDT_API int SDT_ReadBaseFPMsgToFile(int port, const char *textFile, int *textLength,
                                    const char *photoFile, int *photoLength,
                                    const char *fingerprintFile, int *fingerprintLength, int flag);
SDT_API int SDT_GetSAMIDToStr(int port, char *samId, int flag);
SDT_API int SDT_ResetSAM(int port, int flag);
SDT_API int SDT_ReadNewAppMsg(int port, unsigned char *message, int *messageLength, int flag);

#ifdef __cplusplus
}
#endif

#endif /* SDT_API_H */
