// The readable description of one virtual card (a .json file of the deck), checked as it
// is read: every mistake is reported with the key it concerns, so a card maker never
// writes a card that differs from what its description says.
#pragma once

#include "fpsim/MasterFingerprint.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <vector>

namespace deck {

struct FingerDescription {
    int code = 0;           // finger position code, byte 5 of the template (0 to 255)
    std::uint64_t seed = 0; // fpsim master seed of the holder's finger
    fpsim::FingerClass fingerClass = fpsim::FingerClass::Arch;
    QString image; // a real print instead (absolute path): its template is enrolled
};

struct PhotoDescription {
    bool drawn = true; // a drawn portrait, else an image file
    int portrait = 0;  // vphoto_draw_portrait variant
    QString file;      // absolute path of the image file
};

struct CardDescription {
    QString id;                             // may be empty
    int type = 0;                           // 0, 1 or 2
    QMap<QString, QString> fields;          // text as stored on the card; absent fields are spaces
    QString sex;                            // one code unit
    QString nation;                         // two code units (types 0 and 1), else empty
    PhotoDescription photo;                 // drawn portrait or image file
    std::vector<FingerDescription> fingers; // 0, 1 or 2
    QMap<QString, QString> expect;          // what the card library must decode, where it differs

    // Parses and checks a description. `baseDir` resolves a relative photo file.
    // False with a message naming the offending key (and the line for bad JSON).
    static bool parse(const QByteArray &json, const QString &baseDir, CardDescription &out,
                      QString &error);
    static bool load(const QString &path, CardDescription &out, QString &error);
};

// "arch", "tented-arch", "left-loop", "right-loop", "whorl".
const char *fingerClassKey(fpsim::FingerClass cls);
bool fingerClassFromKey(const QString &key, fpsim::FingerClass &cls);

} // namespace deck
