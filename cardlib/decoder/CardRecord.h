#pragma once

#include "QRV_CARDLIB.h"

#include <cstdint>

// The decoded fields of one card: fixed-width UTF-8 slots, zero-padded, with no
// terminating zero when the text fills its slot. Slots the card's type does not carry
// stay all zero.
struct CardRecord {
    char name[QRV_NAME_SIZE];
    char nation[QRV_NATION_SIZE];
    char sex[QRV_SEX_SIZE];
    char birth[QRV_BIRTH_SIZE];
    char address[QRV_ADDRESS_SIZE];
    char id[QRV_ID_SIZE];
    char issue[QRV_ISSUE_SIZE];
    char startDate[QRV_START_DATE_SIZE];
    char endDate[QRV_END_DATE_SIZE];
    char passnumber[QRV_PASSNUMBER_SIZE];
    char visanumber[QRV_VISANUMBER_SIZE];
    char englishName[QRV_ENGLISH_NAME_SIZE];
    char permitNumber[QRV_PERMIT_NUMBER_SIZE];
    char nationality[QRV_NATIONALITY_SIZE];
    char chineseName[QRV_CHINESE_NAME_SIZE];
    char certificatesVersion[QRV_CERTIFICATES_VERSION_SIZE];
    char acceptanceAuthority[QRV_ACCEPTANCE_AUTHORITY_SIZE];
    std::int32_t certificatesType;
};
