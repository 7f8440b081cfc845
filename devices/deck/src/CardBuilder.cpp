/*
 * Turns a parsed card description into the bytes of a virtual card file: the text block first,
 * then the photo block, then one template per finger in list order. buildCardFile drives the work
 * and stops at the first part that fails, with a message naming that part. Finger templates come
 * either from a print image on disk or from an impression generated from a seed.
 */
#include "CardBuilder.h"

#include "CardLayout.h"
#include "PhotoImage.h"
#include "PrintImage.h"
#include "VirtualPhotoDecoder.h"

#include "fpsim/Impression.h"
#include "fpsim/MasterFingerprint.h"

#include <QFileInfo>

#include <vector>

namespace deck {

namespace {

// Bytes that no layout decodes: spaces, as on the cards.
void padUndecoded(vreader::CardTextBlock &block, int type) {
    // On a type 2 card bytes 242 to 247 are left alone here, while bytes 250 to 255 are blanked
    // for each type.
    if (type != 2)
        block.put(vreader::TextField{242, 6}, u"");
    block.put(vreader::TextField{250, 6}, u"");
}

bool makePhotoBlock(const PhotoDescription &photo, unsigned char *block, QString &error) {
    int r;
    if (photo.drawn) {
        unsigned char rgb[VPHOTO_RGB_SIZE];
        vphoto_draw_portrait(rgb, photo.portrait);
        r = vphoto_encode_rgb(rgb, block, nullptr);
    } else {
        if (!QFileInfo(photo.file).isFile()) {
            error = QStringLiteral("photo.file: no such file: ") + photo.file;
            return false;
        }
        QString why;
        r = vphoto::encodeImageFile(photo.file, block, nullptr, &why);
        // A non-empty reason means the file could not be loaded. A failure without one falls
        // through to the size message below, which drawn portraits share.
        if (r != VPHOTO_OK && !why.isEmpty()) {
            error = QStringLiteral("photo.file: cannot load ") + why;
            return false;
        }
    }
    if (r != VPHOTO_OK) {
        error = QStringLiteral("photo: the picture does not fit the 1024-byte photo block");
        return false;
    }
    return true;
}

} // namespace

vreader::CardTextBlock cardText(const CardDescription &card) {
    vreader::CardTextBlock block;
    for (const CardField &f : cardFields(card.type)) {
        const QString text = card.fields.value(QLatin1String(f.key));
        // The view points into text, so text must outlive the call. The length is in UTF-16 code
        // units, the unit the card stores, not in characters.
        block.put(f.run, std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()),
                                             static_cast<size_t>(text.size())));
    }
    if (!card.sex.isEmpty())
        block.putUnit(sexOffset(card.type), card.sex.at(0).unicode());
    // Both units are needed, two bytes apart: "01" puts '0' at kNationOffset and '1' at
    // kNationOffset + 2.
    if (hasNation(card.type) && card.nation.size() == 2) {
        block.putUnit(kNationOffset, card.nation.at(0).unicode());
        block.putUnit(kNationOffset + 2, card.nation.at(1).unicode());
    }
    padUndecoded(block, card.type);
    block.putUnit(vreader::kTypeMarker.offset, typeMarker(card.type));
    return block;
}

// Cannot report an error: a print that fails to load comes back as an image of one uniform fill
// value, and the reason is dropped. Callers that need the reason must load the file themselves, as
// buildCardFile does.
fpsim::Image enrolmentImpression(const FingerDescription &finger) {
    if (!finger.image.isEmpty()) {
        fpsim::Image print;
        QString why;
        if (!fpsim::loadPrintImage(finger.image, print.pixels, why))
            print.pixels.assign(fpsim::kImageSize, fpsim::kEmptyBufferFill);
        return print;
    }
    const fpsim::MasterFingerprint master = fpsim::generateMaster(finger.seed, finger.fingerClass);
    return fpsim::renderImpression(master, fpsim::ImpressionParams{}, finger.seed);
}

bool enrolmentTemplate(const FingerDescription &finger, std::uint8_t out[fpsim::kTemplateSize]) {
    const fpsim::Image image = enrolmentImpression(finger);
    return fpsim::makeTemplate(image.data(), static_cast<std::uint8_t>(finger.code), out);
}

// Assigns bytes only after each part has succeeded, so a failed build leaves the caller's array as
// it was. Two fingers give 256 + 1024 + 2 * 512 = 2304 bytes.
bool buildCardFile(const CardDescription &card, QByteArray &bytes, QString &error) {
    const vreader::CardTextBlock text = cardText(card);
    QByteArray out(reinterpret_cast<const char *>(text.data()), vreader::CardTextBlock::kSize);

    unsigned char photo[VPHOTO_BLOCK_SIZE];
    if (!makePhotoBlock(card.photo, photo, error))
        return false;
    out.append(reinterpret_cast<const char *>(photo), VPHOTO_BLOCK_SIZE);

    for (size_t i = 0; i < card.fingers.size(); ++i) {
        std::uint8_t tmpl[fpsim::kTemplateSize];
        const FingerDescription &f = card.fingers[i];
        // Loaded here and not through enrolmentTemplate, so that an unreadable file and a print
        // with too few minutiae get different messages.
        if (!f.image.isEmpty()) {
            std::vector<std::uint8_t> print;
            QString why;
            if (!fpsim::loadPrintImage(f.image, print, why)) {
                error = QStringLiteral("fingers[%1].image: %2").arg(i).arg(why);
                return false;
            }
            if (!fpsim::makeTemplate(print.data(), static_cast<std::uint8_t>(f.code), tmpl)) {
                error = QStringLiteral("fingers[%1].image: too few minutiae in %2 for a template")
                            .arg(i)
                            .arg(f.image);
                return false;
            }
            out.append(reinterpret_cast<const char *>(tmpl), fpsim::kTemplateSize);
            continue;
        }
        if (!enrolmentTemplate(f, tmpl)) {
            error = QStringLiteral("fingers[%1]: the enrolment impression of seed %2 (%3) "
                                   "yields too few minutiae for a template; pick another seed")
                        .arg(i)
                        .arg(static_cast<qulonglong>(f.seed))
                        .arg(QLatin1String(fingerClassKey(f.fingerClass)));
            return false;
        }
        out.append(reinterpret_cast<const char *>(tmpl), fpsim::kTemplateSize);
    }
    bytes = out;
    return true;
}

} // namespace deck
