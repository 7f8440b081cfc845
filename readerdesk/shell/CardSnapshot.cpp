/*
 * Copies the card the library has just read into the part of the snapshot that matches the read's
 * status. The getters are given a buffer and its width but no card, so they answer from the
 * library's own state, and the copy has to be finished before another read begins. The window
 * later turns these slots into text with fieldText().
 */
#include "CardSnapshot.h"

#include <cstring>

void fillCardSnapshot(int status, CardSnapshot &snapshot) {
    switch (status) {
    case QRV_TYPE_RESIDENT_ID: {
        IdCardFields &f = snapshot.idCard;
        // Zeroed first so that nothing of the previous card survives: fieldText() stops at the
        // first zero byte, so old bytes left behind a shorter text could be shown with it. As f is
        // a reference, sizeof f is the whole struct.
        std::memset(&f, 0, sizeof f);
        QRV_GetName(f.name, sizeof f.name);
        QRV_GetNation(f.nation, sizeof f.nation);
        QRV_GetSex(f.sex, sizeof f.sex);
        QRV_GetBirth(f.birth, sizeof f.birth);
        QRV_GetAddress(f.address, sizeof f.address);
        QRV_GetId(f.id, sizeof f.id);
        QRV_GetIssue(f.issue, sizeof f.issue);
        QRV_GetStartDate(f.startDate, sizeof f.startDate);
        QRV_GetEndDate(f.endDate, sizeof f.endDate);
        break;
    }
    case QRV_TYPE_HMT_PERMIT: {
        PermitFields &f = snapshot.permit;
        std::memset(&f, 0, sizeof f);
        QRV_GetName(f.name, sizeof f.name);
        QRV_GetSex(f.sex, sizeof f.sex);
        QRV_GetBirth(f.birth, sizeof f.birth);
        QRV_GetAddress(f.address, sizeof f.address);
        QRV_GetId(f.id, sizeof f.id);
        QRV_GetIssue(f.issue, sizeof f.issue);
        QRV_GetStartDate(f.startDate, sizeof f.startDate);
        QRV_GetEndDate(f.endDate, sizeof f.endDate);
        // These two slots exist only for this type, which in turn has no nation slot.
        QRV_GetPassnumber(f.passnumber, sizeof f.passnumber);
        QRV_GetVisanumber(f.visanumber, sizeof f.visanumber);
        break;
    }
    case QRV_TYPE_FOREIGNER: {
        ForeignerFields &f = snapshot.foreigner;
        std::memset(&f, 0, sizeof f);
        QRV_GetEnglishName(f.englishName, sizeof f.englishName);
        QRV_GetSex(f.sex, sizeof f.sex);
        QRV_GetBirth(f.birth, sizeof f.birth);
        // This type has no id slot; its document number is kept in permitNumber.
        QRV_GetPermantrResidencePermit(f.permitNumber, sizeof f.permitNumber);
        QRV_GetNationlity(f.nationality, sizeof f.nationality);
        QRV_GetStartDate(f.startDate, sizeof f.startDate);
        QRV_GetEndDate(f.endDate, sizeof f.endDate);
        QRV_GetChineseName(f.chineseName, sizeof f.chineseName);
        QRV_GetCertificatesVersion(f.certificatesVersion, sizeof f.certificatesVersion);
        QRV_GetAcceptanceAuthority(f.acceptanceAuthority, sizeof f.acceptanceAuthority);
        break;
    }
    default:
        // A failed read leaves every part as it was.
        break;
    }
}
