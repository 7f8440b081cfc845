#include "Deck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr qint64 kCardMin = 256 + 1024;
constexpr qint64 kCardMax = 256 + 1024 + 1024;

bool readDescription(const QString &path, DeckCard &card, QString &error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (!doc.isObject()) {
        error = QStringLiteral("%1 is not a card description: %2").arg(path, parse.errorString());
        return false;
    }
    const QJsonObject root = doc.object();
    card.type = root.value(QStringLiteral("type")).toInt(-1);
    const QJsonObject fields = root.value(QStringLiteral("fields")).toObject();
    for (const char *key : {"name", "chineseName", "englishName"}) {
        card.holder = fields.value(QLatin1String(key)).toString().trimmed();
        if (!card.holder.isEmpty())
            break;
    }
    card.fingers.clear();
    for (const QJsonValue &value : root.value(QStringLiteral("fingers")).toArray()) {
        const QJsonObject f = value.toObject();
        DeckFinger finger;
        finger.code = f.value(QStringLiteral("code")).toInt();
        finger.seed = static_cast<quint64>(f.value(QStringLiteral("seed")).toDouble());
        finger.fingerClass = f.value(QStringLiteral("class")).toString();
        const QString image = f.value(QStringLiteral("image")).toString();
        if (!image.isEmpty())
            finger.image = QFileInfo(path).absoluteDir().absoluteFilePath(image);
        card.fingers.push_back(finger);
    }
    return true;
}

} // namespace

Deck::Deck(QString directory) : m_directory(std::move(directory)) {}

QString Deck::defaultDirectory() {
    const QString fromEnvironment = qEnvironmentVariable("READERDESK_DECK_DIR");
    return fromEnvironment.isEmpty() ? QStringLiteral(VDEV_SOURCE_DECK_DIR) : fromEnvironment;
}

QStringList Deck::ids() const {
    QStringList ids;
    const QStringList files =
        QDir(m_directory).entryList({QStringLiteral("*.card")}, QDir::Files, QDir::Name);
    for (const QString &file : files)
        ids << QFileInfo(file).completeBaseName();
    return ids;
}

bool Deck::load(const QString &cardPath, DeckCard &card, QString &error) {
    const QFileInfo info(cardPath);
    if (!info.isFile()) {
        error = QStringLiteral("no card file %1").arg(cardPath);
        return false;
    }
    if (info.size() < kCardMin || info.size() > kCardMax) {
        error = QStringLiteral("%1 is not a card file (%2 bytes; a card has 1280 to 2304)")
                    .arg(cardPath)
                    .arg(info.size());
        return false;
    }
    card = DeckCard{};
    card.id = info.completeBaseName();
    card.cardPath = info.absoluteFilePath();
    const QString json = info.absolutePath() + QLatin1Char('/') + card.id + QStringLiteral(".json");
    if (QFileInfo::exists(json)) {
        card.jsonPath = json;
        return readDescription(json, card, error);
    }
    return true;
}

bool Deck::find(const QString &what, DeckCard &card, QString &error) const {
    const QFileInfo given(what);
    if (what.endsWith(QStringLiteral(".card")) || what.endsWith(QStringLiteral(".json")) ||
        what.contains(QLatin1Char('/'))) {
        const QString cardPath = given.absolutePath() + QLatin1Char('/') +
                                 given.completeBaseName() + QStringLiteral(".card");
        if (!QFileInfo::exists(cardPath)) {
            error = what.endsWith(QStringLiteral(".json"))
                        ? QStringLiteral("no card file %1 beside the description %2")
                              .arg(cardPath, what)
                        : QStringLiteral("no card file %1").arg(what);
            return false;
        }
        return load(cardPath, card, error);
    }
    const QStringList known = ids();
    if (!known.contains(what)) {
        error = known.isEmpty() ? QStringLiteral("unknown card '%1': the deck %2 holds no cards")
                                      .arg(what, m_directory)
                                : QStringLiteral("unknown card '%1'. The deck (%2) has:\n  %3")
                                      .arg(what, m_directory, known.join(QStringLiteral("\n  ")));
        return false;
    }
    return load(m_directory + QLatin1Char('/') + what + QStringLiteral(".card"), card, error);
}

QString fingerName(int code) {
    static const char *const names[] = {"右手拇指", "右手食指", "右手中指", "右手环指", "右手小指",
                                        "左手拇指", "左手食指", "左手中指", "左手环指", "左手小指"};
    if (code >= 11 && code <= 20)
        return QString::fromUtf8(names[code - 11]);
    if (code == 97)
        return QStringLiteral("右手不确定");
    if (code == 98)
        return QStringLiteral("左手不确定");
    return QStringLiteral("其他不确定");
}
