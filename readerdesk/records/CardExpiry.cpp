/*
 * Reads the end date as a calendar date; a card ending 20270105 is unexpired on 5 January and
 * expired on 6 January 2027.
 */
#include "CardExpiry.h"

namespace readerdesk {

std::optional<bool> expiredOn(const QString &validUntil, const QDate &day) {
    const QString text = validUntil.trimmed();
    if (text.size() != 8 || !day.isValid())
        return std::nullopt;
    const QDate end = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
    if (!end.isValid())
        return std::nullopt;
    return end < day;
}

} // namespace readerdesk
