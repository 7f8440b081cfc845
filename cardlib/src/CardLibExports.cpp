// The 22 exports: thin doors into the one reader session.
#include "QRV_CARDLIB.h"

#include "ReaderSession.h"

namespace {
// Created, and the reader interface bound, while the library is being loaded.
ReaderSession g_session;
} // namespace

extern "C" {

// Opening also drops the card held, so the field getters return false until the next successful
// read.
QRV_API bool QRV_ReaderInit(int port) {
    return g_session.init(port);
}

// Before anything else the read deletes the earlier card's zp.bmp and fp.dat, even when no port is
// open, and the getters then answer only if the read succeeds.
QRV_API int QRV_ReadIDCard(int port) {
    return g_session.readCard(port);
}

QRV_API int QRV_ReaderFree(int port) {
    // release returns nothing, so callers get 0 even when no port was open.
    g_session.release(port);
    return 0;
}

QRV_API int QRV_Get(void) {
    // Not tied to a card being held: before the first read it is 0, and after a failed read the
    // photo result of the last card read remains.
    return g_session.photoStatus();
}

QRV_API int QRV_GetCertificatesType(void) {
    return g_session.certificatesType();
}

// The slot's width is deduced from the member pointer and is the least capacity accepted. A text
// that fills its slot has no terminating zero, so only a larger buffer is sure to end in one.
QRV_API bool QRV_GetName(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::name, buffer, capacity);
}

QRV_API bool QRV_GetNation(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::nation, buffer, capacity);
}

QRV_API bool QRV_GetSex(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::sex, buffer, capacity);
}

QRV_API bool QRV_GetBirth(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::birth, buffer, capacity);
}

QRV_API bool QRV_GetAddress(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::address, buffer, capacity);
}

QRV_API bool QRV_GetId(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::id, buffer, capacity);
}

QRV_API bool QRV_GetIssue(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::issue, buffer, capacity);
}

QRV_API bool QRV_GetStartDate(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::startDate, buffer, capacity);
}

QRV_API bool QRV_GetEndDate(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::endDate, buffer, capacity);
}

QRV_API bool QRV_GetPassnumber(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::passnumber, buffer, capacity);
}

QRV_API bool QRV_GetVisanumber(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::visanumber, buffer, capacity);
}

// Filled only for a foreigner's card; for the other types the call still succeeds and hands back
// zeros.
QRV_API bool QRV_GetEnglishName(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::englishName, buffer, capacity);
}

// Exported unmangled, so callers bind to this exact spelling.
QRV_API bool QRV_GetPermantrResidencePermit(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::permitNumber, buffer, capacity);
}

QRV_API bool QRV_GetNationlity(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::nationality, buffer, capacity);
}

QRV_API bool QRV_GetChineseName(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::chineseName, buffer, capacity);
}

QRV_API bool QRV_GetCertificatesVersion(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::certificatesVersion, buffer, capacity);
}

QRV_API bool QRV_GetAcceptanceAuthority(char *buffer, int capacity) {
    return g_session.copyField(&CardRecord::acceptanceAuthority, buffer, capacity);
}

} // extern "C"
