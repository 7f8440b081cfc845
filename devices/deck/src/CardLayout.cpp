/*
 * Tells the rest of the program, by card type, which text fields a card has, where its sex code
 * lies and which marker it bears. Types 0 and 1 share one layout and type 2 has its own.
 */
#include "CardLayout.h"

namespace deck {

// The tables are static, so the returned reference stays valid. An unknown type gets an empty
// table, not an error.
const std::vector<CardField> &cardFields(int type) {
    namespace r = vreader::resident;
    namespace f = vreader::foreigner;
    static const std::vector<CardField> resident = {
        {"name", r::kName},       {"birth", r::kBirth},           {"address", r::kAddress},
        {"id", r::kId},           {"issue", r::kIssue},           {"startDate", r::kStartDate},
        {"endDate", r::kEndDate}, {"passnumber", r::kPassnumber}, {"visanumber", r::kVisanumber}};
    static const std::vector<CardField> foreigner = {
        {"englishName", f::kEnglishName},
        {"permitNumber", f::kPermitNumber},
        {"nationality", f::kNationality},
        {"chineseName", f::kChineseName},
        {"startDate", f::kStartDate},
        {"endDate", f::kEndDate},
        {"birth", f::kBirth},
        {"certificatesVersion", f::kCertificatesVersion},
        {"acceptanceAuthority", f::kAcceptanceAuthority}};
    static const std::vector<CardField> none;
    if (type == 0 || type == 1)
        return resident;
    if (type == 2)
        return foreigner;
    return none;
}

int sexOffset(int type) {
    return type == 2 ? vreader::foreigner::kSex.offset : vreader::resident::kSex.offset;
}

// Any type other than 1 and 2 gets a space, the marker of type 0.
char16_t typeMarker(int type) {
    switch (type) {
    case 1:
        return u'J';
    case 2:
        return u'I';
    default:
        return u' ';
    }
}

} // namespace deck
