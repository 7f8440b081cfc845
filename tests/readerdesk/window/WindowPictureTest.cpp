// The holder's photo and the live fingerprint image keep their proportions, as large as
// their labels allow and centred, at whatever scale the window is shown; no field beside
// the photo squeezes its label below the photo's own size. Cards go through Read and the
// real polling thread, so that each page is laid out as the operator sees it.
#include "SampleCards.h"
#include "StationFixture.h"

#include "shell/WindowGeometry.h"

#include <QStackedWidget>
#include <QTest>
#include <QtMath>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

using namespace readerdesk;

// The longest English name a card holds: 60 characters (the deck's edge-english-60).
const char kLongestEnglishName[] = "WESTBROOK-HARRINGTON, ALEXANDER MAXIMILIAN FREDERICK JOHNSON";

// What a picture in `label` must be: of `shape`'s proportions within a device pixel, no
// larger than the label, as large as it allows in one direction, centred. Empty when so.
std::string pictureFault(const QLabel *label, QSize shape) {
    const QPixmap shown = picture(label);
    if (shown.isNull())
        return "no picture";
    const qreal ratio = label->devicePixelRatioF();
    const QSize room(qRound(label->width() * ratio), qRound(label->height() * ratio));
    const QSize size = shown.size();
    std::ostringstream fault;
    // The side that follows from the other through the shape's proportions.
    const double heightForWidth = double(size.width()) * shape.height() / shape.width();
    const double widthForHeight = double(size.height()) * shape.width() / shape.height();
    if (std::abs(heightForWidth - size.height()) > 1.0 &&
        std::abs(widthForHeight - size.width()) > 1.0)
        fault << "distorted; ";
    if (size.width() > room.width() || size.height() > room.height())
        fault << "larger than its label; ";
    if (size.width() < room.width() - 1 && size.height() < room.height() - 1)
        fault << "smaller than its label allows; ";
    if (label->alignment() != Qt::AlignCenter)
        fault << "not centred; ";
    if (!fault.str().empty())
        fault << "picture " << size.width() << "x" << size.height() << " in a label of "
              << room.width() << "x" << room.height() << " device pixels (ratio " << ratio << ")";
    return fault.str();
}

class WindowPictureTest : public ::testing::Test, public StationFixture {
protected:
    void SetUp() override {
        makeWindow();
        // At the form's own size, as the window shows on every desktop (scaled to fit);
        // the offscreen desktop would give it only its minimum.
        window->resize(kFormSize);
        showWindow();
    }

    // Reads `card` through Read and waits until its photo is on `photoLabel`.
    void read(const vreader::CardTextBlock &card, const char *photoLabel) {
        placeCard(card);
        QPushButton *read = button(*window, "pushButton");
        if (!read->isEnabled())
            button(*window, "pushButton_3")->click();
        read->click();
        RD_TRY_TRUE(hasPicture(photoLabel)) << photoLabel << " got no photo; status line "
                                            << label(*window, "label_14")->text().toStdString();
        button(*window, "pushButton_3")->click();
    }
};

TEST_F(WindowPictureTest, PhotoKeepsItsProportionsBesideAnyField) {
    vreader::ForeignerCardText foreigner = foreignerCard();
    foreigner.englishName = kLongestEnglishName;
    struct Case {
        vreader::CardTextBlock card;
        const char *photo;
    };
    const Case cases[] = {
        {vreader::makeCardText(foreigner), "fPIC_label"},
        {vreader::makeCardText(residentCard(true)), "hPIC_label"},
        {vreader::makeCardText(residentCard()), "PIC_label"},
    };
    for (const Case &c : cases) {
        read(c.card, c.photo);
        const QLabel *photo = label(*window, c.photo);
        EXPECT_EQ(pictureFault(photo, kPhotoSize), "") << c.photo;
        // At the window's scale the face is at least the card's 102 pixels wide.
        const QPixmap shown = picture(photo);
        EXPECT_GE(shown.width() / shown.devicePixelRatioF(), kPhotoSize.width() - 0.5)
            << c.photo << " shows the photo " << shown.width() << " device pixels wide at "
            << shown.devicePixelRatioF();
    }
    // The whole name is on screen: the label wraps it within its room.
    read(vreader::makeCardText(foreigner), "fPIC_label");
    const QLabel *name = label(*window, "Fenglishname_label");
    EXPECT_EQ(name->text().trimmed(), QString::fromLatin1(kLongestEnglishName));
    EXPECT_LE(name->heightForWidth(name->width()), name->height())
        << "the name needs " << name->heightForWidth(name->width()) << " pixels at width "
        << name->width() << ", has " << name->height();
}

TEST_F(WindowPictureTest, LiveImageKeepsItsProportions) {
    window->mShowFP();
    EXPECT_EQ(pictureFault(label(*window, "PIC_label_2"), QSize(FP::ImageWidth, FP::ImageHeight)),
              "");
}

} // namespace
