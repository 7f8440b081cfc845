/*
 * Finds cards in a directory and turns a card file, with the JSON description beside it, into a
 * DeckCard. A request by id or by path is first resolved to one .card path in find, which hands it
 * to load; load checks the file's size and then fills in type, holder and fingers from the
 * description if there is one. The card's contents are not read here, so a card without a
 * description keeps type -1 and no fingers. Failures come back as false with a message for the
 * user.
 */
#include "Deck.h"

#include "CardDescription.h"
#include "StateDir.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr qint64 kCardMin = 256 + 1024;
constexpr qint64 kCardMax = 256 + 1024 + 1024;

// A description is a few hundred bytes; this is far above any.
constexpr std::size_t kDescriptionMax = 64 * 1024;

// Checked by the card maker's own rules, so vdev never acts on a description the card
// maker would refuse (a seed out of range, a class that is no finger class).
bool readDescription(const QString &path, DeckCard &card, QString &error) {
    // The size limit bounds what is read into memory before any parsing.
    std::string json;
    if (!statedir::readFile(path.toStdString(), json, kDescriptionMax)) {
        error = QStringLiteral("cannot read %1 (a regular file of at most %2 bytes)")
                    .arg(path)
                    .arg(kDescriptionMax);
        return false;
    }
    deck::CardDescription description;
    QString why;
    // The parser gets the description's own directory along with the text, so the result does not
    // hang on where vdev was started.
    if (!deck::CardDescription::parse(QByteArray::fromStdString(json),
                                      QFileInfo(path).absolutePath(), description, why)) {
        error = QStringLiteral("%1 is not a card description: %2").arg(path, why);
        return false;
    }
    card.type = description.type;
    // The first name that is not blank wins, in this order; when all three are blank or absent the
    // holder stays empty.
    for (const char *key : {"name", "chineseName", "englishName"}) {
        card.holder = description.fields.value(QLatin1String(key)).trimmed();
        if (!card.holder.isEmpty())
            break;
    }
    card.fingers.clear();
    for (const deck::FingerDescription &f : description.fingers) {
        DeckFinger finger;
        finger.code = f.code;
        finger.seed = f.seed;
        finger.fingerClass = QString::fromLatin1(deck::fingerClassKey(f.fingerClass));
        finger.image = f.image;
        card.fingers.push_back(finger);
    }
    return true;
}

} // namespace

Deck::Deck(QString directory) : m_directory(std::move(directory)) {}

QString Deck::defaultDirectory() {
    const QString fromEnvironment = qEnvironmentVariable("READERDESK_DECK_DIR");
    // A variable that is set but empty counts as unset and gives the built-in directory.
    return fromEnvironment.isEmpty() ? QStringLiteral(VDEV_SOURCE_DECK_DIR) : fromEnvironment;
}

// Sorted by name, which fixes the order in which callers meet the cards. Only .card files count,
// so a description without a card is not listed. Only the last extension is dropped: a.b.card has
// the id a.b.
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
    // Judged by size alone, both ends included: 256 + 1024 = 1280 up to 2304 bytes.
    if (info.size() < kCardMin || info.size() > kCardMax) {
        error = QStringLiteral("%1 is not a card file (%2 bytes; a card has 1280 to 2304)")
                    .arg(cardPath)
                    .arg(info.size());
        return false;
    }
    // Clears what an earlier load may have left in the caller's card, such as fingers or a
    // description path.
    card = DeckCard{};
    card.id = info.completeBaseName();
    card.cardPath = info.absoluteFilePath();
    const QString json = info.absolutePath() + QLatin1Char('/') + card.id + QStringLiteral(".json");
    // A missing description is fine, but one that is present and cannot be read or parsed fails
    // the whole load.
    if (QFileInfo::exists(json)) {
        card.jsonPath = json;
        return readDescription(json, card, error);
    }
    return true;
}

// Anything with a slash or one of the two extensions is a path, and a relative one starts at the
// current directory, not at the deck. Everything else must be an id from ids().
bool Deck::find(const QString &what, DeckCard &card, QString &error) const {
    const QFileInfo given(what);
    if (what.endsWith(QStringLiteral(".card")) || what.endsWith(QStringLiteral(".json")) ||
        what.contains(QLatin1Char('/'))) {
        // Swaps the extension, so x/a.json and x/a.card both lead to x/a.card.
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
    // Codes 11 to 20 index the table from 0: code 16 gives names[5], the left thumb. 97 and 98 are
    // an undetermined finger of the right and the left hand, and all other codes fall through to
    // the last text.
    if (code >= 11 && code <= 20)
        return QString::fromUtf8(names[code - 11]);
    if (code == 97)
        return QStringLiteral("右手不确定");
    if (code == 98)
        return QStringLiteral("左手不确定");
    return QStringLiteral("其他不确定");
}
