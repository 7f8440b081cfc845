// The window's display of each card read: the page of the document's type, its photo,
// the fingerprint prompt and the status line.
#include "shell/CardFileRead.h"
#include "shell/IDReaderN.h"
#include "shell/WindowState.h"
#include "view/DesktopScale.h"

#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <utility>
#include <vector>

using namespace readerdesk;

namespace {

// The validity period: start and end date as the card gives them, a hyphen between.
template <typename Part>
QString validity(const Part &part) {
    return fieldText(part.startDate) + QLatin1Char('-') + fieldText(part.endDate);
}

// Far above a 102 x 126 photo in any format a decoder writes.
constexpr int kPhotoFileLimit = 4 * 1024 * 1024;

// The holder's photo from zp.bmp, read only as a regular file; null when it does not load.
// Read as the bitmap it is named, without asking every image format first; a file in
// another format is still found by its content.
QImage loadPhoto() {
    QByteArray file;
    readCardFile("zp.bmp", kPhotoFileLimit, file);
    const QImage bitmap = QImage::fromData(file, "BMP");
    return bitmap.isNull() ? QImage::fromData(file) : bitmap;
}

// The holder's photo, as large as its label allows with the face's proportions kept, in
// the label's middle (in device pixels, so that a scaled desktop shows it sharp).
void showPhoto(QLabel *label, const QImage &image) {
    if (label->alignment() != Qt::AlignCenter)
        label->setAlignment(Qt::AlignCenter);
    label->setPixmap(
        forWidget(QPixmap::fromImage(image).scaled(devicePictureSize(*label), Qt::KeepAspectRatio,
                                                   Qt::SmoothTransformation),
                  *label));
}

QString statusText(int status) {
    switch (status) {
    case QRV_READ_NO_CARD:
        return QStringLiteral("找卡失败，请拿开重放");
    case QRV_READ_NOT_SELECTED:
        return QStringLiteral("选卡失败，请拿开重放");
    case QRV_READ_NOT_READ:
        return QStringLiteral("读卡失败，请拿开重放");
    case QRV_READ_NOT_INITIALISED:
        return QStringLiteral("身份证阅读器连接失败");
    default:
        return QStringLiteral("读卡成功");
    }
}

} // namespace

QString readerdesk::documentTypeName(int type) {
    switch (type) {
    case QRV_TYPE_RESIDENT_ID:
        return QStringLiteral("中华人民共和国居民身份证");
    case QRV_TYPE_HMT_PERMIT:
        return QStringLiteral("中华人民共和国港澳台居民居住证");
    default:
        return QStringLiteral("外国人居住证");
    }
}

void IDReaderN::mReadSignal(int Readstatus) {
    currentCardType = -1;
    if (static_cast<unsigned>(Readstatus) > QRV_TYPE_FOREIGNER) {
        cardReadOk = false;
    } else {
        // Setting an equal sheet still repolishes the label; the result is the same.
        const QString red = QStringLiteral("color:red;");
        if (ui.label_12->styleSheet() != red)
            ui.label_12->setStyleSheet(red);
        cardReadOk = true;
        // Held while the card is on screen: no read removes its files or refills the
        // snapshot meanwhile.
        m_readThread.PauseRead();
        // A check still running belongs to the card this one replaces: it ends, and no
        // result of it is ever shown or told beside this card.
        if (m_passLive != 0)
            abandonPass();

        // What the card's page shows, worked out before anything on screen changes.
        std::vector<std::pair<QLabel *, QString>> texts;
        QLabel *photoLabel = nullptr;
        ShownCard shown;
        shown.read = ++m_readCount;
        m_shownRead = shown.read;
        shown.type = Readstatus;
        switch (Readstatus) {
        case QRV_TYPE_RESIDENT_ID: {
            const IdCardFields card = m_readThread.idCard();
            shown.fields.idCard = card;
            texts = {{ui.tpye_label, documentTypeName(Readstatus)},
                     {ui.name_label, fieldText(card.name)},
                     {ui.gender_label, fieldText(card.nation)},
                     {ui.sex_label, fieldText(card.sex)},
                     {ui.birth_label, fieldText(card.birth)},
                     {ui.address_label, fieldText(card.address)},
                     {ui.issue_label, fieldText(card.issue)},
                     {ui.id_label, fieldText(card.id)},
                     {ui.date_label, validity(card)}};
            photoLabel = ui.PIC_label;
            break;
        }
        case QRV_TYPE_HMT_PERMIT: {
            const PermitFields card = m_readThread.permit();
            shown.fields.permit = card;
            texts = {{ui.tpye_label, documentTypeName(Readstatus)},
                     {ui.Hname_label, fieldText(card.name)},
                     {ui.Hsex_label, fieldText(card.sex)},
                     {ui.Hbirth_label, fieldText(card.birth)},
                     {ui.Haddress_label, fieldText(card.address)},
                     {ui.Hissue_label, fieldText(card.issue)},
                     {ui.Hid_label, fieldText(card.id)},
                     {ui.Hpassnumber_label, fieldText(card.passnumber)},
                     {ui.Hvisanumber_label, fieldText(card.visanumber)},
                     {ui.Hdate_label, validity(card)}};
            photoLabel = ui.hPIC_label;
            break;
        }
        default: {
            const ForeignerFields card = m_readThread.foreigner();
            shown.fields.foreigner = card;
            texts = {{ui.tpye_label, documentTypeName(Readstatus)},
                     {ui.Fenglishname_label, fieldText(card.englishName)},
                     {ui.Fsex_label, fieldText(card.sex)},
                     {ui.Fbirth_label, fieldText(card.birth)},
                     {ui.Fchinesename_label, fieldText(card.chineseName)},
                     {ui.Fversionnumber_label, fieldText(card.certificatesVersion)},
                     {ui.FPermantrResidencePermit_label, fieldText(card.permitNumber)},
                     {ui.Fnationlity_label, fieldText(card.nationality)},
                     {ui.FAcceptanceAuthority_label, fieldText(card.acceptanceAuthority)},
                     {ui.Fdate_label, validity(card)}};
            photoLabel = ui.fPIC_label;
            break;
        }
        }
        // Only a photo this read wrote: never an earlier card's beside this card's fields.
        const QImage photo = m_readThread.StalePhoto() ? QImage() : loadPhoto();

        // The previous card goes, the new one comes. A label is touched only when what it
        // shows changes: every change repaints the label and all that lies beneath it, so a
        // label wiped and written again with the same text would cost a repaint for nothing.
        // Between here and the page switch nothing is painted, so the end is the same as
        // wiping all and writing anew.
        const auto written = [&](const QLabel *label) {
            if (label == photoLabel)
                return !photo.isNull();
            return std::any_of(texts.begin(), texts.end(),
                               [label](const auto &text) { return text.first == label; });
        };
        const auto clearLabels = [&](std::initializer_list<QLabel *> labels) {
            for (QLabel *label : labels) {
                if (!written(label) &&
                    (!label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull()))
                    label->clear();
            }
        };
        clearLabels({ui.label_12, ui.label_10, ui.label_13, ui.PIC_label_2, ui.tpye_label});
        clearLabels({ui.name_label, ui.gender_label, ui.sex_label, ui.birth_label, ui.address_label,
                     ui.issue_label, ui.id_label, ui.date_label, ui.PIC_label});
        clearLabels({ui.Hname_label, ui.Hsex_label, ui.Hpassnumber_label, ui.Hbirth_label,
                     ui.Hvisanumber_label, ui.Haddress_label, ui.Hissue_label, ui.Hid_label,
                     ui.Hdate_label, ui.hPIC_label});
        clearLabels({ui.Fenglishname_label, ui.Fsex_label, ui.Fchinesename_label, ui.Fbirth_label,
                     ui.Fversionnumber_label, ui.FPermantrResidencePermit_label,
                     ui.Fnationlity_label, ui.Fdate_label, ui.FAcceptanceAuthority_label,
                     ui.fPIC_label});

        currentCardType = Readstatus;
        for (const auto &[label, text] : texts) {
            if (label->text() != text)
                label->setText(text);
        }
        // The page goes up before the photo is scaled: a page that was never current has
        // not been laid out, and its photo label would still have its default size.
        ui.m_stackedWidget->setCurrentIndex(Readstatus);
        if (!photo.isNull())
            showPhoto(photoLabel, photo);

        if (m_stationEvents.observed()) {
            shown.photo = photo;
            emit m_stationEvents.cardShown(shown);
        }

        if (Readstatus == QRV_TYPE_FOREIGNER) {
            // No fingerprints on this card; polling stays held until Stop and Read.
            ui.label_12->setText(QStringLiteral("外国人证件，无指纹数据"));
        } else if (m_readThread.FingerprintsNotStored()) {
            // The card has templates the library could not store: the check cannot run,
            // which is not the same as a card without fingerprints.
            ui.label_12->setText(QStringLiteral("指纹数据保存失败，无法比对"));
            m_readThread.ResumeRead();
            reportFingerprint({FingerprintOutcome::NotStored});
        } else {
            if (isRegularCardFile("fp.dat")) {
                emit FGmatSignal();
                // When no pass started, mFGmatSignal has said why.
                if (m_fingerprintPassStarted)
                    ui.label_12->setText(QStringLiteral("请将手指放在指纹采集器上"));
                else
                    reportFingerprint({FingerprintOutcome::Unavailable});
            } else {
                ui.label_12->setText(QStringLiteral("该身份证无指纹数据"));
                m_readThread.ResumeRead();
                reportFingerprint({FingerprintOutcome::NoTemplates});
            }
        }
    }

    // A reader that does not answer is told apart from a card that is not there.
    if (Readstatus < 0 && Readstatus >= QRV_READ_NOT_INITIALISED &&
        m_readThread.ReaderNotAnswering())
        ui.label_14->setText(QStringLiteral("身份证阅读器未响应，请检查连接"));
    else if (Readstatus >= QRV_READ_NOT_INITIALISED && Readstatus <= QRV_TYPE_FOREIGNER)
        ui.label_14->setText(statusText(Readstatus));
}
