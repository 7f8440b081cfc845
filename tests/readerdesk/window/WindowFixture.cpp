/*
 * Helpers for the window tests: they look up widgets by object name, dismiss message boxes and put
 * sample cards on the virtual reader. A test builds a card text, turns it into a block and hands
 * it to placeCard, which adds a portrait drawn and encoded by photoBlock.
 */
#include "WindowFixture.h"

#include <VirtualPhotoDecoder.h>
#include <VirtualReader.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

// A missing name fails the test without stopping it, so the null pointer reaches the caller;
// picture accepts it, a direct dereference does not.
QLabel *label(const QWidget &window, const char *name) {
    QLabel *found = window.findChild<QLabel *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QPushButton *button(const QWidget &window, const char *name) {
    QPushButton *found = window.findChild<QPushButton *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QPixmap picture(const QLabel *label) {
    return label ? label->pixmap(Qt::ReturnByValue) : QPixmap();
}

ModalBoxCloser::ModalBoxCloser() {
    // The box runs its own event loop, in which this timer keeps firing.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A tick with no modal box open, or with another kind of modal widget, does nothing.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            QStringList texts;
            for (const QAbstractButton *b : box->buttons())
                texts << b->text();
            buttons << texts.join(QLatin1Char('|'));
            // Title, text and button texts are recorded first; accepting ends the box's event loop
            // and lets the blocked caller go on.
            box->accept();
        }
    });
    m_timer.start(20);
}

std::vector<unsigned char> photoBlock(int variant) {
    std::vector<unsigned char> rgb(VPHOTO_RGB_SIZE), block(VPHOTO_BLOCK_SIZE);
    vphoto_draw_portrait(rgb.data(), variant);
    EXPECT_EQ(vphoto_encode_rgb(rgb.data(), block.data(), nullptr), VPHOTO_OK);
    return block;
}

// A failed ASSERT returns from this function only; the calling test runs on unless it checks for
// fatal failures.
void placeCard(const vreader::CardTextBlock &text, const std::vector<unsigned char> &fp) {
    const std::vector<unsigned char> photo = photoBlock(3);
    ASSERT_EQ(vreader_place_card(text.data(), photo.data(), fp.empty() ? nullptr : fp.data(),
                                 static_cast<int>(fp.size())),
              0);
}

vreader::ResidentCardText residentCard(bool permit) {
    vreader::ResidentCardText card;
    // Eight characters: 24 bytes of UTF-8, the name slot's full width, no zero after it.
    card.name = permit ? "陈大文" : "欧阳娜娜娜娜娜娜";
    // The window tests expect sex "2" to show as 女 and nation "01" as 汉.
    card.sex = "2";
    card.nation = "01";
    card.birth = "19900101";
    card.address = "北京市东城区景山前街4号";
    // Digits 7 to 14 of either number repeat the birth date, 19900101.
    card.id = permit ? "810000199001011234" : "110101199001011234";
    card.issue = "北京市公安局东城分局";
    card.startDate = "20200101";
    card.endDate = "20400101";
    card.permit = permit;
    if (permit) {
        card.passnumber = "H12345678";
        card.visanumber = "01";
    }
    return card;
}

vreader::ForeignerCardText foreignerCard() {
    vreader::ForeignerCardText card;
    card.englishName = "SMITH, JOHN";
    card.sex = "1";
    card.permitNumber = "USA310012345678";
    card.nationality = "USA";
    card.chineseName = "史密斯";
    card.startDate = "20230501";
    card.endDate = "20330501";
    card.birth = "19850612";
    card.certificatesVersion = "01";
    card.acceptanceAuthority = "1100";
    return card;
}
