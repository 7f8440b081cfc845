/*
 * Builds the JSON objects that pages receive and turns them into bytes. Each builder returns a
 * QJsonObject whose "type" key tells a page which message it has, and text() serialises any of
 * them. The builders keep no state: what they send comes from their arguments, apart from the
 * current date that card() uses to judge expiry. A value that is missing, such as a photo or a
 * score, is sent as null under its usual key, so a page can rely on the key being there.
 */
#include "ServiceMessages.h"

#include "ServiceVersion.h"
#include "records/CardExpiry.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonValue>

namespace readerdesk::messages {

namespace {

// Taking the slot as an array reference keeps its size N known to fieldText; a bare char pointer
// does not compile here. The result is a JSON string even for a blank slot, not null.
template <std::size_t N>
QJsonValue field(const char (&slot)[N]) {
    // Cards pad their texts with blanks; a page gets the text alone.
    return fieldText(slot).trimmed();
}

// Gives null both for a card without a photo and for a photo that cannot be encoded, so a failed
// encoding does not hold back the card's texts.
QJsonValue photoUrl(const QImage &photo) {
    if (photo.isNull())
        return QJsonValue::Null;
    // The buffer writes into png, so png must outlive it, and it must be open before save(). It
    // has no file name to take a format from, which is why save() is told "PNG".
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Light compression: about the size of the default, in less than half its time.
    if (!photo.save(&buffer, "PNG", 70))
        return QJsonValue::Null;
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing; it makes 4 characters of
    // every 3 bytes.
    return QString::fromLatin1("data:image/png;base64," + png.toBase64());
}

// The part that hello and status share; a state key added here reaches both messages.
QJsonObject withState(const char *type, const StationState &state) {
    return {{QStringLiteral("type"), QLatin1String(type)},
            {QStringLiteral("reader_ready"), state.readerReady},
            {QStringLiteral("scanner_ready"), state.scannerReady},
            {QStringLiteral("reading"), state.reading}};
}

} // namespace

QJsonObject hello(const StationState &state) {
    QJsonObject object = withState("hello", state);
    object.insert(QStringLiteral("protocol"), kProtocolVersion);
    object.insert(QStringLiteral("station"), QStringLiteral(READERDESK_STATION_VERSION));
    return object;
}

QJsonObject status(const StationState &state) {
    return withState("status", state);
}

// The card's type selects which part of the snapshot is read. Fields with the same meaning get the
// same key in every kind, whatever the member is called, so a page can read id_number or
// valid_until without looking at kind first.
QJsonObject card(const ShownCard &card) {
    QJsonObject fields;
    QString kind;
    switch (card.type) {
    case QRV_TYPE_RESIDENT_ID: {
        const IdCardFields &f = card.fields.idCard;
        kind = QStringLiteral("resident");
        fields = {{"name", field(f.name)},
                  {"sex", field(f.sex)},
                  {"ethnicity", field(f.nation)},
                  {"birth_date", field(f.birth)},
                  {"address", field(f.address)},
                  {"id_number", field(f.id)},
                  {"issuing_authority", field(f.issue)},
                  {"valid_from", field(f.startDate)},
                  {"valid_until", field(f.endDate)}};
        break;
    }
    // Compared with a resident card, a permit has no ethnicity but adds pass_number and
    // issue_count; the count is sent as text like the other fields.
    case QRV_TYPE_HMT_PERMIT: {
        const PermitFields &f = card.fields.permit;
        kind = QStringLiteral("permit");
        fields = {{"name", field(f.name)},
                  {"sex", field(f.sex)},
                  {"birth_date", field(f.birth)},
                  {"address", field(f.address)},
                  {"id_number", field(f.id)},
                  {"issuing_authority", field(f.issue)},
                  {"valid_from", field(f.startDate)},
                  {"valid_until", field(f.endDate)},
                  {"pass_number", field(f.passnumber)},
                  {"issue_count", field(f.visanumber)}};
        break;
    }
    // Being the default, this case also takes any type not named above, so a new document type
    // needs its own case or it goes out with these keys. Here id_number comes from permitNumber
    // and issuing_authority from acceptanceAuthority.
    default: {
        const ForeignerFields &f = card.fields.foreigner;
        kind = QStringLiteral("foreigner");
        fields = {{"name_en", field(f.englishName)},
                  {"name", field(f.chineseName)},
                  {"sex", field(f.sex)},
                  {"birth_date", field(f.birth)},
                  {"id_number", field(f.permitNumber)},
                  {"nationality", field(f.nationality)},
                  {"card_version", field(f.certificatesVersion)},
                  {"issuing_authority", field(f.acceptanceAuthority)},
                  {"valid_from", field(f.startDate)},
                  {"valid_until", field(f.endDate)}};
        break;
    }
    }
    // Whether the end date lies before the day of the read; null for 长期 or none.
    const std::optional<bool> expired =
        expiredOn(fields.value(QStringLiteral("valid_until")).toString(), QDate::currentDate());
    // QJsonValue has no constructor for quint64, hence the cast of the read number. "expired" has
    // three values: true, false, or null when expiredOn gives no answer.
    return {{QStringLiteral("type"), QStringLiteral("card")},
            {QStringLiteral("read"), static_cast<qint64>(card.read)},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("fields"), fields},
            {QStringLiteral("photo"), photoUrl(card.photo)},
            {QStringLiteral("expired"), expired ? QJsonValue(*expired) : QJsonValue()},
            // The window says something of fingerprints for these two kinds, and that
            // becomes a fingerprint object (unless reading is stopped first).
            {QStringLiteral("fingerprints"), card.type != QRV_TYPE_FOREIGNER}};
}

QJsonObject fingerprint(const FingerprintOutcome &outcome) {
    // Indexed by FingerprintOutcome::Result, so the order must follow that enum: NoTemplates is 3
    // and gives "no_templates". A result added to the enum needs its word at the same place here.
    static const char *const kResults[] = {"match",        "no_match",   "timeout",
                                           "no_templates", "not_stored", "unavailable"};
    QJsonObject object{{QStringLiteral("type"), QStringLiteral("fingerprint")},
                       {QStringLiteral("read"), static_cast<qint64>(outcome.read)},
                       {QStringLiteral("result"), QLatin1String(kResults[outcome.result])}};
    // Null rather than 0, so that a page can tell a check without a score from one that scored 0.
    object.insert(QStringLiteral("score"),
                  outcome.hasScore ? QJsonValue(outcome.score) : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("finger"), outcome.finger.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                                     : QJsonValue(outcome.finger));
    return object;
}

QJsonObject reading(bool reading) {
    return {{QStringLiteral("type"), QStringLiteral("reading")},
            {QStringLiteral("reading"), reading}};
}

QJsonObject error(const QString &code, const QString &message) {
    return {{QStringLiteral("type"), QStringLiteral("error")},
            {QStringLiteral("error"), code},
            {QStringLiteral("message"), message}};
}

// The compact form is UTF-8 on one line, and QJsonObject keeps its keys sorted, not in the order
// written above: reading(true) becomes {"reading":true,"type":"reading"}.
QByteArray text(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace readerdesk::messages
