/*
 * Reads a card description from JSON and checks it strictly before anything is built from it.
 * CardDescription::load reads the file and hands its text and folder to CardDescription::parse,
 * which runs one helper per section and stops at the first error. Each helper returns false with a
 * message that starts with the path of the offending key, such as "fingers[1].seed". The card type
 * is settled before the fields, nation and expect sections, because it decides which keys they may
 * hold. The result is built in a local object and handed over only when the whole document has
 * passed.
 */
#include "CardDescription.h"

#include "CardLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <QStringList>

#include <cmath>

namespace deck {

namespace {

// One table serves both directions, class to key and key to class, and also supplies the list of
// choices in the error message. A new class needs only a new row here.
struct ClassKey {
    fpsim::FingerClass cls;
    const char *key;
};

constexpr ClassKey kClassKeys[] = {{fpsim::FingerClass::Arch, "arch"},
                                   {fpsim::FingerClass::TentedArch, "tented-arch"},
                                   {fpsim::FingerClass::LeftLoop, "left-loop"},
                                   {fpsim::FingerClass::RightLoop, "right-loop"},
                                   {fpsim::FingerClass::Whorl, "whorl"}};

// Largest integer a JSON number (a double) carries exactly.
constexpr double kMaxExactInteger = 9007199254740992.0;

QString lineAndColumn(const QByteArray &json, int offset) {
    int line = 1, column = 1;
    for (int i = 0; i < offset && i < json.size(); ++i) {
        if (json[i] == '\n') {
            ++line;
            column = 1;
        } else if ((json[i] & 0xC0) != 0x80) { // count characters, not UTF-8 bytes
            ++column;
        }
    }
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

// A missing key arrives as an undefined value, which is not a double, so it fails here just like a
// text does. JSON does not tell 3 from 3.0, so both pass, while 3.5 fails the floor test. Both
// bounds are inclusive.
bool isInteger(const QJsonValue &v, double lo, double hi) {
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::floor(d) == d && d >= lo && d <= hi;
}

// Refuses keys outside `allowed`: a misspelt key would otherwise be silently ignored.
bool onlyKnownKeys(const QJsonObject &object, const QStringList &allowed, const QString &where,
                   QString &error, const QString &knownAs = QStringLiteral("known keys")) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!allowed.contains(it.key())) {
            error = QStringLiteral("%1%2: unknown key (%3: %4)")
                        .arg(where, it.key(), knownAs, allowed.join(QStringLiteral(", ")));
            return false;
        }
    }
    return true;
}

// Takes the keys from the layout table, so the accepted names and the order in which messages list
// them follow cardFields.
QStringList fieldKeys(int type) {
    QStringList keys;
    for (const CardField &f : cardFields(type))
        keys << QString::fromLatin1(f.key);
    return keys;
}

// The section is optional, and so is each field in it: what is absent is simply not inserted, and
// cardText then reads it as an empty text.
bool parseFields(const QJsonValue &value, int type, QMap<QString, QString> &fields,
                 QString &error) {
    if (value.isUndefined())
        return true;
    if (!value.isObject()) {
        error = QStringLiteral("fields: must be an object of texts");
        return false;
    }
    const QJsonObject object = value.toObject();
    // A key that belongs to the other kind of card is refused too. "nationality" on a type 0 card
    // gives "fields.nationality: unknown key (fields of a type 0 card: name, birth, ...)".
    if (!onlyKnownKeys(object, fieldKeys(type), QStringLiteral("fields."), error,
                       QStringLiteral("fields of a type %1 card").arg(type)))
        return false;
    for (const CardField &f : cardFields(type)) {
        const QJsonValue v = object.value(QLatin1String(f.key));
        if (v.isUndefined())
            continue;
        const QString where = QStringLiteral("fields.") + QLatin1String(f.key);
        if (!v.isString()) {
            error = where + QStringLiteral(": must be a text");
            return false;
        }
        const QString text = v.toString();
        // The card holds a fixed run of UCS-2 code units; refusing what does not fit keeps
        // the description equal to the card (the slot truncation of the decoder is
        // another matter and belongs under "expect").
        const int units = f.run.length / 2;
        if (text.size() > units) {
            error = QStringLiteral("%1: %2 code units, the card holds at most %3")
                        .arg(where)
                        .arg(text.size())
                        .arg(units);
            return false;
        }
        fields.insert(QLatin1String(f.key), text);
    }
    return true;
}

// The key is required: when it is absent the value is undefined, not a string, and the same
// message is given. Only the length is checked, not whether the code has a meaning.
bool parseCode(const QJsonObject &root, const QString &key, int units, QString &out,
               QString &error) {
    const QJsonValue v = root.value(key);
    if (!v.isString() || v.toString().size() != units) {
        error = QStringLiteral("%1: must be a text of exactly %2 character%3, the code as "
                               "stored on the card")
                    .arg(key)
                    .arg(units)
                    .arg(units == 1 ? QString() : QStringLiteral("s"));
        return false;
    }
    out = v.toString();
    return true;
}

// Unlike the fields and fingers sections, the photo is required, since an undefined value is not
// an object.
bool parsePhoto(const QJsonValue &value, const QString &baseDir, PhotoDescription &photo,
                QString &error) {
    if (!value.isObject()) {
        error = QStringLiteral("photo: must be {\"portrait\": N} or {\"file\": \"image\"}");
        return false;
    }
    const QJsonObject object = value.toObject();
    if (!onlyKnownKeys(object, {QStringLiteral("portrait"), QStringLiteral("file")},
                       QStringLiteral("photo."), error))
        return false;
    const bool hasPortrait = object.contains(QLatin1String("portrait"));
    const bool hasFile = object.contains(QLatin1String("file"));
    // Equal flags mean that both keys are present or neither is; both cases are refused, so
    // exactly one source remains.
    if (hasPortrait == hasFile) {
        error = QStringLiteral("photo: give either \"portrait\" or \"file\"");
        return false;
    }
    if (hasPortrait) {
        const QJsonValue v = object.value(QLatin1String("portrait"));
        // The bounds are those of a 32-bit int, which keeps the cast below well defined.
        if (!isInteger(v, -2147483648.0, 2147483647.0)) {
            error = QStringLiteral("photo.portrait: must be an integer");
            return false;
        }
        photo.drawn = true;
        photo.portrait = static_cast<int>(v.toDouble());
        return true;
    }
    const QJsonValue v = object.value(QLatin1String("file"));
    if (!v.isString() || v.toString().isEmpty()) {
        error = QStringLiteral("photo.file: must be the path of an image file");
        return false;
    }
    photo.drawn = false;
    // A relative path is taken from baseDir and an absolute one is kept. Whether the file exists
    // is not checked here; makePhotoBlock does that when the card is built.
    photo.file = QDir(baseDir).absoluteFilePath(v.toString());
    return true;
}

// Appends to fingers as it goes, so an error in the second entry leaves the first in the list.
// That does no harm because parse passes in its own local card, which it drops on failure.
bool parseFingers(const QJsonValue &value, const QString &baseDir,
                  std::vector<FingerDescription> &fingers, QString &error) {
    if (value.isUndefined())
        return true;
    if (!value.isArray() || value.toArray().size() > 2) {
        error = QStringLiteral("fingers: must be a list of at most two fingers");
        return false;
    }
    const QJsonArray array = value.toArray();
    for (int i = 0; i < array.size(); ++i) {
        const QString where = QStringLiteral("fingers[%1]").arg(i);
        if (!array[i].isObject()) {
            error = where + QStringLiteral(": must be {\"code\", \"seed\", \"class\"}");
            return false;
        }
        const QJsonObject object = array[i].toObject();
        if (!onlyKnownKeys(object,
                           {QStringLiteral("code"), QStringLiteral("seed"), QStringLiteral("class"),
                            QStringLiteral("image")},
                           where + QStringLiteral("."), error))
            return false;
        FingerDescription finger;
        // The upper bound matters later: the code is narrowed to one byte when the template is
        // made.
        if (!isInteger(object.value(QLatin1String("code")), 0, 255)) {
            error = where + QStringLiteral(".code: must be a finger position code, 0 to 255");
            return false;
        }
        finger.code = static_cast<int>(object.value(QLatin1String("code")).toDouble());
        // A real print (500 dpi, any size) stands for the holder's finger instead of a seed.
        if (object.contains(QLatin1String("image"))) {
            const QJsonValue image = object.value(QLatin1String("image"));
            // The two sources exclude each other, so an image next to a seed or a class is an
            // error and neither silently wins.
            if (!image.isString() || image.toString().isEmpty() ||
                object.contains(QLatin1String("seed")) || object.contains(QLatin1String("class"))) {
                error = where + QStringLiteral(": give either \"image\" (the path of a print) "
                                               "or \"seed\" and \"class\"");
                return false;
            }
            finger.image = QDir(baseDir).absoluteFilePath(image.toString());
            fingers.push_back(finger);
            continue;
        }
        // The limit is 2^53 because a double cannot tell larger neighbours apart: 2^53 + 1 would
        // be read as 2^53, and another finger than the one written would be generated.
        if (!isInteger(object.value(QLatin1String("seed")), 0, kMaxExactInteger)) {
            error = where + QStringLiteral(".seed: must be an integer, 0 to 2^53");
            return false;
        }
        finger.seed = static_cast<std::uint64_t>(object.value(QLatin1String("seed")).toDouble());
        const QJsonValue cls = object.value(QLatin1String("class"));
        // Writes finger.fingerClass as a side effect when the key is known; on failure the finger
        // is dropped with the error.
        if (!cls.isString() || !fingerClassFromKey(cls.toString(), finger.fingerClass)) {
            QStringList keys;
            for (const ClassKey &k : kClassKeys)
                keys << QString::fromLatin1(k.key);
            error =
                where + QStringLiteral(".class: must be one of ") + keys.join(QStringLiteral(", "));
            return false;
        }
        fingers.push_back(finger);
    }
    return true;
}

// Collects the texts a reader should report, which may differ from what is stored. Lengths are
// therefore not limited here, unlike in parseFields.
bool parseExpect(const QJsonValue &value, int type, QMap<QString, QString> &expect,
                 QString &error) {
    if (value.isUndefined())
        return true;
    if (!value.isObject()) {
        error = QStringLiteral("expect: must be an object of texts");
        return false;
    }
    QStringList keys = fieldKeys(type);
    // Sex and nation sit outside the field table because they are stored as codes, yet their
    // decoded texts can be expected, so their keys are added by hand.
    keys << QStringLiteral("sex");
    if (hasNation(type))
        keys << QStringLiteral("nation");
    const QJsonObject object = value.toObject();
    if (!onlyKnownKeys(object, keys, QStringLiteral("expect."), error))
        return false;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) {
            error = QStringLiteral("expect.%1: must be a text").arg(it.key());
            return false;
        }
        expect.insert(it.key(), it.value().toString());
    }
    return true;
}

} // namespace

// A value that is not in the table yields "arch", so the result is never null and can go straight
// into a message.
const char *fingerClassKey(fpsim::FingerClass cls) {
    for (const ClassKey &k : kClassKeys)
        if (k.cls == cls)
            return k.key;
    return "arch";
}

// The comparison is exact and case-sensitive: "Whorl" is not found. When nothing matches, cls
// keeps its value.
bool fingerClassFromKey(const QString &key, fpsim::FingerClass &cls) {
    for (const ClassKey &k : kClassKeys) {
        if (key == QLatin1String(k.key)) {
            cls = k.cls;
            return true;
        }
    }
    return false;
}

// Leaves out untouched on failure and sets error only then. baseDir is the folder against which
// relative image paths are resolved.
bool CardDescription::parse(const QByteArray &json, const QString &baseDir, CardDescription &out,
                            QString &error) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("not valid JSON: %1 at %2")
                    .arg(parseError.errorString(), lineAndColumn(json, parseError.offset));
        return false;
    }
    if (!doc.isObject()) {
        error = QStringLiteral("not a card description: the JSON must be one object");
        return false;
    }
    const QJsonObject root = doc.object();
    if (!onlyKnownKeys(root,
                       {QStringLiteral("id"), QStringLiteral("comment"), QStringLiteral("type"),
                        QStringLiteral("fields"), QStringLiteral("sex"), QStringLiteral("nation"),
                        QStringLiteral("photo"), QStringLiteral("fingers"),
                        QStringLiteral("expect")},
                       QString(), error))
        return false;

    CardDescription card;
    const QJsonValue id = root.value(QLatin1String("id"));
    if (!id.isUndefined() && !id.isString()) {
        error = QStringLiteral("id: must be a text");
        return false;
    }
    // An absent id is allowed and becomes an empty string.
    card.id = id.toString();

    const QJsonValue type = root.value(QLatin1String("type"));
    if (type.isUndefined()) {
        error = QStringLiteral("type: missing (0 resident card, 1 Hong Kong/Macao/Taiwan "
                               "permit, 2 foreigner's card)");
        return false;
    }
    // Everything after this point may rely on a type of 0, 1 or 2. A fraction such as 1.5 is
    // refused as well, with its value in the message.
    if (!isInteger(type, 0, 2)) {
        error = QStringLiteral("type: unknown card type %1 (0 resident card, 1 Hong "
                               "Kong/Macao/Taiwan permit, 2 foreigner's card)")
                    .arg(type.isDouble() ? QString::number(type.toDouble())
                                         : QStringLiteral("(not a number)"));
        return false;
    }
    card.type = static_cast<int>(type.toDouble());

    if (!parseFields(root.value(QLatin1String("fields")), card.type, card.fields, error) ||
        !parseCode(root, QStringLiteral("sex"), 1, card.sex, error))
        return false;
    if (hasNation(card.type)) {
        if (!parseCode(root, QStringLiteral("nation"), 2, card.nation, error))
            return false;
    } else if (root.contains(QLatin1String("nation"))) {
        error = QStringLiteral("nation: a type 2 card has no nation code (its country is "
                               "fields.nationality)");
        return false;
    }
    if (!parsePhoto(root.value(QLatin1String("photo")), baseDir, card.photo, error) ||
        !parseFingers(root.value(QLatin1String("fingers")), baseDir, card.fingers, error) ||
        !parseExpect(root.value(QLatin1String("expect")), card.type, card.expect, error))
        return false;
    // The comment is checked for its kind only and then dropped; it has no place in the result.
    const QJsonValue comment = root.value(QLatin1String("comment"));
    if (!comment.isUndefined() && !comment.isString()) {
        error = QStringLiteral("comment: must be a text");
        return false;
    }
    out = std::move(card);
    return true;
}

// Passes the description's own folder as the base, so relative image paths work from whatever
// directory the program is started in.
bool CardDescription::load(const QString &path, CardDescription &out, QString &error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read: ") + file.errorString();
        return false;
    }
    return parse(file.readAll(), QFileInfo(path).absolutePath(), out, error);
}

} // namespace deck
