#include "ShownRecord.h"

#include "CardExpiry.h"

#include <QBuffer>

namespace readerdesk {

namespace {

template <std::size_t N>
QString text(const char (&slot)[N]) {
    // Cards pad their texts with blanks; the record keeps the text alone.
    return fieldText(slot).trimmed();
}

QJsonObject fieldsOf(const ShownCard &card, QString &kind) {
    switch (card.type) {
    case QRV_TYPE_RESIDENT_ID: {
        const IdCardFields &f = card.fields.idCard;
        kind = QStringLiteral("resident");
        return {{"name", text(f.name)},
                {"sex", text(f.sex)},
                {"ethnicity", text(f.nation)},
                {"birth_date", text(f.birth)},
                {"address", text(f.address)},
                {"id_number", text(f.id)},
                {"issuing_authority", text(f.issue)},
                {"valid_from", text(f.startDate)},
                {"valid_until", text(f.endDate)}};
    }
    case QRV_TYPE_HMT_PERMIT: {
        const PermitFields &f = card.fields.permit;
        kind = QStringLiteral("permit");
        return {{"name", text(f.name)},
                {"sex", text(f.sex)},
                {"birth_date", text(f.birth)},
                {"address", text(f.address)},
                {"id_number", text(f.id)},
                {"issuing_authority", text(f.issue)},
                {"valid_from", text(f.startDate)},
                {"valid_until", text(f.endDate)},
                {"pass_number", text(f.passnumber)},
                {"issue_count", text(f.visanumber)}};
    }
    default: {
        const ForeignerFields &f = card.fields.foreigner;
        kind = QStringLiteral("foreigner");
        return {{"name_en", text(f.englishName)},
                {"name", text(f.chineseName)},
                {"sex", text(f.sex)},
                {"birth_date", text(f.birth)},
                {"id_number", text(f.permitNumber)},
                {"nationality", text(f.nationality)},
                {"card_version", text(f.certificatesVersion)},
                {"issuing_authority", text(f.acceptanceAuthority)},
                {"valid_from", text(f.startDate)},
                {"valid_until", text(f.endDate)}};
    }
    }
}

} // namespace

Record recordOf(const ShownCard &card, RecordSettings::Mode mode, const QDateTime &time) {
    Record record;
    record.time = time;
    const QJsonObject fields = fieldsOf(card, record.kind);
    record.name = fields.value(QLatin1String("name")).toString();
    if (record.name.isEmpty())
        record.name = fields.value(QLatin1String("name_en")).toString();
    const QString number = fields.value(QLatin1String("id_number")).toString();
    record.expired = expiredOn(fields.value(QLatin1String("valid_until")).toString(), time.date());
    if (mode == RecordSettings::Full) {
        record.idNumber = number;
        record.fields = fields;
        if (!card.photo.isNull()) {
            QBuffer buffer(&record.photo);
            buffer.open(QIODevice::WriteOnly);
            if (!card.photo.save(&buffer, "PNG", 70))
                record.photo.clear();
        }
    } else {
        record.idNumber = maskDocumentNumber(number);
    }
    return record;
}

} // namespace readerdesk
