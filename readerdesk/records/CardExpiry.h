#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace readerdesk {

// Whether a document whose end date the card gives as `validUntil` (YYYYMMDD) had expired
// on `day`: its end date lies before that day. Unknown (nullopt) for a long-term document
// (长期), an empty end date, or one that is not a date.
std::optional<bool> expiredOn(const QString &validUntil, const QDate &day);

} // namespace readerdesk
