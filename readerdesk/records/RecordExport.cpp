/*
 * Turns records into a JSON array or CSV bytes, and stored codes into the Chinese texts shown to
 * people. Both exports share isoTime for the time, so a read looks the same in either. They differ
 * for unknown values: JSON writes null, CSV an empty field. Nothing here keeps state or changes a
 * record.
 */
#include "RecordExport.h"

#include <QJsonObject>

#include <cstdlib>

namespace readerdesk {

namespace {

// The full fields in the CSV, after the fields every record has.
const char *const kFieldColumns[] = {
    "name_en",    "sex",         "ethnicity",   "birth_date",  "address",     "issuing_authority",
    "valid_from", "valid_until", "pass_number", "issue_count", "nationality", "card_version"};

QJsonValue orNull(const QString &text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Keeps three states apart: an unknown expiry is an empty field, not "false".
QString expiredText(std::optional<bool> expired) {
    if (!expired)
        return QString();
    return *expired ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString isoTime(const QDateTime &time) {
    // Written out here: Qt writes "Z" for a zero offset, and the offset's form reads the
    // same in every zone.
    const int offset = time.offsetFromUtc();
    // Shifts the instant by its offset and labels the result UTC, so toString prints the local
    // wall clock: 01:30 UTC with offset 28800 gives 09:30.
    const QDateTime wall =
        QDateTime::fromMSecsSinceEpoch(time.toMSecsSinceEpoch() + qint64(offset) * 1000, Qt::UTC);
    // The sign is written separately, so the minutes must be positive: -12600 seconds gives 210
    // and prints as -03:30.
    const int minutes = std::abs(offset) / 60;
    return wall.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
           QLatin1Char(offset < 0 ? '-' : '+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QJsonArray recordsJson(const QVector<Record> &records) {
    QJsonArray array;
    for (const Record &r : records) {
        // Each key is in every object; an empty optional gives a default QJsonValue, which is
        // null.
        array.append(QJsonObject{
            {QStringLiteral("id"), r.id},
            {QStringLiteral("time"), isoTime(r.time)},
            {QStringLiteral("kind"), r.kind},
            {QStringLiteral("name"), r.name},
            {QStringLiteral("id_number"), r.idNumber},
            {QStringLiteral("fingerprint"), orNull(r.fingerprint)},
            {QStringLiteral("score"), r.score ? QJsonValue(*r.score) : QJsonValue()},
            {QStringLiteral("finger"), orNull(r.finger)},
            {QStringLiteral("expired"), r.expired ? QJsonValue(*r.expired) : QJsonValue()}});
    }
    return array;
}

QString csvField(const QString &text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, or the outer ones would double too:
    // a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray recordsCsv(const QVector<Record> &records) {
    QString text;
    text.reserve(records.size() * 160 + 400);
    text += QStringLiteral("id,time,kind,name,id_number,fingerprint,score,finger,expired");
    for (const char *column : kFieldColumns)
        text += QLatin1Char(',') + QLatin1String(column);
    text += QStringLiteral("\r\n");
    for (const Record &r : records) {
        text += QString::number(r.id);
        text += QLatin1Char(',') + isoTime(r.time);
        text += QLatin1Char(',') + csvField(r.kind);
        text += QLatin1Char(',') + csvField(r.name);
        text += QLatin1Char(',') + csvField(r.idNumber);
        text += QLatin1Char(',') + csvField(r.fingerprint);
        // Fixed notation with two decimals, so 0.876 is written 0.88; the JSON keeps the full
        // value.
        text += QLatin1Char(',') + (r.score ? QString::number(*r.score, 'f', 2) : QString());
        text += QLatin1Char(',') + csvField(r.finger);
        text += QLatin1Char(',') + expiredText(r.expired);
        // Same array and order as the header row, which keeps the columns aligned. A missing key,
        // or a value that is not a string, gives an empty field, so the row keeps its length.
        for (const char *column : kFieldColumns)
            text += QLatin1Char(',') + csvField(r.fields.value(QLatin1String(column)).toString());
        text += QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString fingerprintText(const QString &result) {
    if (result == QLatin1String("match"))
        return QStringLiteral("比对成功");
    if (result == QLatin1String("no_match"))
        return QStringLiteral("比对失败");
    if (result == QLatin1String("timeout"))
        return QStringLiteral("超时");
    if (result == QLatin1String("no_templates"))
        return QStringLiteral("无指纹数据");
    if (result == QLatin1String("not_stored"))
        return QStringLiteral("指纹数据保存失败");
    if (result == QLatin1String("unavailable"))
        return QStringLiteral("无法比对");
    // An empty result, or a code not listed above, shows as nothing.
    return QString();
}

QString kindText(const QString &kind) {
    if (kind == QLatin1String("resident"))
        return QStringLiteral("居民身份证");
    if (kind == QLatin1String("permit"))
        return QStringLiteral("港澳台居民居住证");
    if (kind == QLatin1String("foreigner"))
        return QStringLiteral("外国人居住证");
    // An unlisted kind is shown as stored.
    return kind;
}

} // namespace readerdesk
