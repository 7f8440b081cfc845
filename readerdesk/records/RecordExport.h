#pragma once

#include "Record.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QVector>

namespace readerdesk {

// The read's time as ISO 8601 with its offset from UTC (2027-01-05T09:30:00+08:00).
QString isoTime(const QDateTime &time);

// The records as readerdesk-records list --json prints them: objects with id, time, kind,
// name, id_number, fingerprint, score, finger, expired (null where unknown).
QJsonArray recordsJson(const QVector<Record> &records);

// One CSV field: quoted (its quotes doubled) when it holds a comma, a quote or a line end.
QString csvField(const QString &text);
// The records as a CSV file: UTF-8 with a byte-order mark (spreadsheet programs then read
// the Chinese text), a header row, one row per record, lines ended by CR LF. Fields a
// record does not keep (results mode) are empty.
QByteArray recordsCsv(const QVector<Record> &records);

// The texts the records window and the list show for a result and a kind.
QString fingerprintText(const QString &result);
QString kindText(const QString &kind);

} // namespace readerdesk
