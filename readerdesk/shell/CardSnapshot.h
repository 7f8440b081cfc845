#pragma once

#include <QRV_CARDLIB.h>

#include <QString>

#include <cstddef>

// The fields of the last card of each document type, as the card library's getters hand
// them out: fixed-width UTF-8 slots padded with zero bytes. A text that fills its slot
// has no terminating zero, so read a slot with fieldText(), never as a C string.

// Resident identity card (document type 0).
struct IdCardFields {
    char name[QRV_NAME_SIZE];
    char nation[QRV_NATION_SIZE];
    char sex[QRV_SEX_SIZE];
    char birth[QRV_BIRTH_SIZE];
    char address[QRV_ADDRESS_SIZE];
    char id[QRV_ID_SIZE];
    char issue[QRV_ISSUE_SIZE];
    char startDate[QRV_START_DATE_SIZE];
    char endDate[QRV_END_DATE_SIZE];
};

// Hong Kong/Macao/Taiwan residence permit (document type 1).
struct PermitFields {
    char name[QRV_NAME_SIZE];
    char sex[QRV_SEX_SIZE];
    char birth[QRV_BIRTH_SIZE];
    char address[QRV_ADDRESS_SIZE];
    char id[QRV_ID_SIZE];
    char issue[QRV_ISSUE_SIZE];
    char startDate[QRV_START_DATE_SIZE];
    char endDate[QRV_END_DATE_SIZE];
    char passnumber[QRV_PASSNUMBER_SIZE];
    char visanumber[QRV_VISANUMBER_SIZE];
};

// Foreigner's permanent residence identity card (document type 2).
struct ForeignerFields {
    char englishName[QRV_ENGLISH_NAME_SIZE];
    char chineseName[QRV_CHINESE_NAME_SIZE];
    char sex[QRV_SEX_SIZE];
    char birth[QRV_BIRTH_SIZE];
    char permitNumber[QRV_PERMIT_NUMBER_SIZE];
    char certificatesVersion[QRV_CERTIFICATES_VERSION_SIZE];
    char acceptanceAuthority[QRV_ACCEPTANCE_AUTHORITY_SIZE];
    char startDate[QRV_START_DATE_SIZE];
    char endDate[QRV_END_DATE_SIZE];
    char nationality[QRV_NATIONALITY_SIZE];
};

// One part per document type; a read refills only the part of its type.
struct CardSnapshot {
    IdCardFields idCard;
    PermitFields permit;
    ForeignerFields foreigner;
};

// What a read of type `status` leaves for the window: the part of that type cleared and
// filled from every getter of the type, each given its slot's width. Any other status (a
// failed read) changes nothing. Call it right after QRV_ReadIDCard, from the same thread.
void fillCardSnapshot(int status, CardSnapshot &snapshot);

// The text of a slot: its bytes up to the first zero byte, never past its width.
template <std::size_t N>
QString fieldText(const char (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != '\0')
        ++length;
    return QString::fromUtf8(field, static_cast<int>(length));
}
