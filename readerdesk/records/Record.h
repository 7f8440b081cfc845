#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace readerdesk {

// One read as the records keep it. In results mode the document number is masked and
// `fields` and `photo` are empty; in full mode `fields` holds every field the page shows
// (keys as the reader service names them: name, sex, id_number, valid_until ...) and
// `photo` the holder's photo as PNG. Fingerprint templates and live images are never kept.
struct Record {
    qint64 id = 0;
    QDateTime time;      // the read, in the offset from UTC it happened in
    QString kind;        // resident, permit or foreigner
    QString name;        // the Chinese name (a foreigner's English one when it has none)
    QString idNumber;    // as stored: masked in results mode
    QString fingerprint; // match, no_match, timeout, no_templates, not_stored,
                         // unavailable; empty while (or when never) checked
    std::optional<double> score;
    QString finger; // the matched finger's name; else empty
    std::optional<bool> expired;
    QJsonObject fields;
    QByteArray photo;

    bool full() const { return !fields.isEmpty(); }
};

// The document number with all but its first 6 and last 4 characters replaced by '*';
// a number of 10 characters or fewer is replaced whole.
QString maskDocumentNumber(const QString &number);

} // namespace readerdesk
