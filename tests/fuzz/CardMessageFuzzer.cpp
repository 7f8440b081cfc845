// Fuzz target: the card object a page receives, made from an arbitrary snapshot of one of
// the window's three document types (any bytes in every slot, filled or not, valid UTF-8
// or not), an arbitrary read number and sometimes a small photo. The text is one JSON
// object that reads back to the same read, kind and fields (each the slot's text,
// trimmed), and the photo is null or a PNG of the picture's size.
#include "service/ServiceMessages.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "card message fuzz: %s\n", what);
    std::abort();
}

template <std::size_t N>
void expectField(const QJsonObject &fields, const char *key, const char (&slot)[N]) {
    if (fields.value(QLatin1String(key)).toString() != fieldText(slot).trimmed())
        fail(key);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    using namespace readerdesk;
    constexpr size_t kHead = 11; // type, read (8 bytes), photo width and height
    if (size < kHead)
        return 0;
    ShownCard card;
    static const int kTypes[] = {QRV_TYPE_RESIDENT_ID, QRV_TYPE_HMT_PERMIT, QRV_TYPE_FOREIGNER};
    card.type = kTypes[data[0] % 3];
    std::memcpy(&card.read, data + 1, sizeof card.read);
    const int width = data[9] % 16, height = data[10] % 16;
    const size_t rest = size - kHead;
    unsigned char *target = card.type == QRV_TYPE_RESIDENT_ID
                                ? reinterpret_cast<unsigned char *>(&card.fields.idCard)
                            : card.type == QRV_TYPE_HMT_PERMIT
                                ? reinterpret_cast<unsigned char *>(&card.fields.permit)
                                : reinterpret_cast<unsigned char *>(&card.fields.foreigner);
    const size_t room = card.type == QRV_TYPE_RESIDENT_ID  ? sizeof card.fields.idCard
                        : card.type == QRV_TYPE_HMT_PERMIT ? sizeof card.fields.permit
                                                           : sizeof card.fields.foreigner;
    std::memcpy(target, data + kHead, rest < room ? rest : room);
    if (width > 0 && height > 0) {
        card.photo = QImage(width, height, QImage::Format_RGB888);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t v = data[(kHead + size_t(y * width + x)) % size];
                card.photo.setPixel(x, y, qRgb(v, v ^ 0x5a, 255 - v));
            }
    }

    const QByteArray text = messages::text(messages::card(card));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        fail("not one JSON object");
    const QJsonObject object = document.object();
    if (object.value("type").toString() != QLatin1String("card"))
        fail("type");
    // JSON numbers are doubles: exact up to 2^53, far beyond the reads of any run.
    if (card.read < (quint64(1) << 53) &&
        object.value("read").toDouble() != static_cast<double>(card.read))
        fail("read");
    const QJsonObject fields = object.value("fields").toObject();
    if (card.type == QRV_TYPE_RESIDENT_ID) {
        const IdCardFields &f = card.fields.idCard;
        if (object.value("kind").toString() != QLatin1String("resident") ||
            !object.value("fingerprints").toBool() || fields.size() != 9)
            fail("resident");
        expectField(fields, "name", f.name);
        expectField(fields, "ethnicity", f.nation);
        expectField(fields, "address", f.address);
        expectField(fields, "id_number", f.id);
        expectField(fields, "valid_until", f.endDate);
    } else if (card.type == QRV_TYPE_HMT_PERMIT) {
        const PermitFields &f = card.fields.permit;
        if (object.value("kind").toString() != QLatin1String("permit") ||
            !object.value("fingerprints").toBool() || fields.size() != 10)
            fail("permit");
        expectField(fields, "name", f.name);
        expectField(fields, "pass_number", f.passnumber);
        expectField(fields, "issue_count", f.visanumber);
    } else {
        const ForeignerFields &f = card.fields.foreigner;
        if (object.value("kind").toString() != QLatin1String("foreigner") ||
            object.value("fingerprints").toBool() || fields.size() != 10)
            fail("foreigner");
        expectField(fields, "name_en", f.englishName);
        expectField(fields, "name", f.chineseName);
        expectField(fields, "nationality", f.nationality);
    }
    const QJsonValue photo = object.value("photo");
    if (card.photo.isNull()) {
        if (!photo.isNull())
            fail("a photo where none was");
    } else {
        const QString url = photo.toString();
        const QString prefix = QStringLiteral("data:image/png;base64,");
        if (!url.startsWith(prefix))
            fail("photo not a PNG data URL");
        const QImage decoded =
            QImage::fromData(QByteArray::fromBase64(url.mid(prefix.size()).toLatin1()), "PNG");
        if (decoded.size() != card.photo.size())
            fail("photo of another size");
    }
    return 0;
}
