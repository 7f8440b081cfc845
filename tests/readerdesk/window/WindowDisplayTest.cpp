// The window's construction and its slots called directly: status line, card pages and
// photo, fingerprint prompts, finger names and scores. No thread is started here.
#include "StationFixture.h"

#include "shell/WindowGeometry.h"
#include "shell/WindowState.h"
#include "view/CardContextMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopWidget>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMetaMethod>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

using namespace readerdesk;

class WindowDisplayTest : public ::testing::Test, public StationFixture {
protected:
    void SetUp() override { makeWindow(); }
    // Shown and laid out, so that labels have their real sizes.
    void show() { showWindow(); }
};

TEST_F(WindowDisplayTest, ConstructionPlacesWiresAndStartsTheDevices) {
    const QMetaObject *meta = window->metaObject();
    QStringList methods;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        methods << QString::fromLatin1(meta->method(i).methodSignature());
    EXPECT_EQ(methods, QStringList({"FGmatSignal()", "Readcardbuttom()", "StopReadbuttom()",
                                    "mFPSignal(int)", "mFPScoreSignal(float)", "mFPNoSignal(int)",
                                    "mShowFP()", "mPictureQualitySignal(int)", "mReadSignal(int)",
                                    "mFGmatSignal()"}));
    EXPECT_EQ(meta->method(meta->methodOffset()).methodType(), QMetaMethod::Signal);

    // The offscreen desktop, 800 x 600, is too low for the 900-pixel form: 500 high, 0.8 of
    // that wide, centred, 10 pixels above the middle.
    ASSERT_EQ(QApplication::desktop()->size(), QSize(800, 600));
    EXPECT_EQ(window->geometry(), QRect(200, 40, 400, 500));

    for (const char *name : {"label_13", "label_15", "pushButton_2", "groupBox_4", "groupBox_5"}) {
        QWidget *widget = window->findChild<QWidget *>(name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_TRUE(widget->isHidden()) << name;
    }
    EXPECT_TRUE(button(*window, "pushButton")->isEnabled());
    EXPECT_FALSE(button(*window, "pushButton_3")->isEnabled());

    EXPECT_EQ(text("label_14"), "身份证阅读器连接成功");
    EXPECT_EQ(text("label_12"), "指纹采集初始化成功");
    EXPECT_EQ(label(*window, "label_12")->styleSheet(), "color: rgb(0, 0, 0);");
    EXPECT_EQ(readerPort, 1001);
    EXPECT_TRUE(readerConnected);
    EXPECT_TRUE(fingerprintReady);
    EXPECT_FALSE(cardReadOk);
    EXPECT_EQ(currentCardType, -1);
    EXPECT_FALSE(WindowProbe::reader(*window).isRunning());
}

TEST_F(WindowDisplayTest, StatusLineAndStateForEveryStatus) {
    show();
    // A permit on screen, with the photo that the read left behind.
    QImage photo(102, 126, QImage::Format_RGB888);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save("zp.bmp", "BMP"));
    window->mReadSignal(1);
    ASSERT_EQ(page(), 1);
    EXPECT_EQ(text("tpye_label"), "中华人民共和国港澳台居民居住证");
    EXPECT_EQ(text("Hdate_label"), "-"); // empty snapshot: both dates empty
    ASSERT_TRUE(hasPicture("hPIC_label"));
    // A 102 x 126 photo fills its label as far as its proportions allow.
    EXPECT_EQ(picture(label(*window, "hPIC_label")).size(),
              kPhotoSize.scaled(label(*window, "hPIC_label")->size(), Qt::KeepAspectRatio));
    EXPECT_EQ(text("label_12"), "该身份证无指纹数据"); // no fp.dat
    EXPECT_EQ(label(*window, "label_12")->styleSheet(), "color:red;");
    EXPECT_EQ(text("label_14"), "读卡成功");
    EXPECT_TRUE(cardReadOk);
    EXPECT_EQ(currentCardType, 1);

    struct Case {
        int status;
        const char *line; // null: the line keeps what it showed
    };
    const Case cases[] = {
        {-1, "找卡失败，请拿开重放"},
        {-2, "选卡失败，请拿开重放"},
        {-3, "读卡失败，请拿开重放"},
        {-4, "身份证阅读器连接失败"},
        {3, nullptr},
        {-5, nullptr},
        {INT_MIN, nullptr},
        {INT_MAX, nullptr},
    };
    for (const Case &c : cases) {
        label(*window, "label_14")->setText("before");
        window->mReadSignal(c.status);
        EXPECT_EQ(text("label_14"), c.line ? QString::fromUtf8(c.line) : "before") << c.status;
        EXPECT_FALSE(cardReadOk) << c.status;
        EXPECT_EQ(currentCardType, -1) << c.status;
        // The card shown before stays on screen.
        EXPECT_EQ(page(), 1) << c.status;
        EXPECT_EQ(text("tpye_label"), "中华人民共和国港澳台居民居住证") << c.status;
        EXPECT_TRUE(hasPicture("hPIC_label")) << c.status;
        EXPECT_EQ(text("label_12"), "该身份证无指纹数据") << c.status;
    }

    // The next card clears the previous one; without zp.bmp the photo stays empty.
    ASSERT_TRUE(QFile::remove("zp.bmp"));
    window->mReadSignal(0);
    EXPECT_EQ(page(), 0);
    EXPECT_FALSE(hasPicture("hPIC_label"));
    EXPECT_FALSE(hasPicture("PIC_label"));
    EXPECT_EQ(text("tpye_label"), "中华人民共和国居民身份证");
    EXPECT_EQ(currentCardType, 0);
}

// A card of the type already on screen: whatever the page showed before is replaced, the
// photo included when the new read left none, and the other pages stay empty.
TEST_F(WindowDisplayTest, SameTypeAgainLeavesNothingOfThePreviousCard) {
    show();
    QImage photo(102, 126, QImage::Format_RGB888);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save("zp.bmp", "BMP"));
    window->mReadSignal(1);
    ASSERT_TRUE(hasPicture("hPIC_label"));

    ASSERT_TRUE(QFile::remove("zp.bmp"));
    for (const char *name : {"Hname_label", "Hdate_label", "name_label", "Fsex_label", "label_10"})
        label(*window, name)->setText("stale");
    window->mReadSignal(1);
    EXPECT_EQ(page(), 1);
    EXPECT_FALSE(hasPicture("hPIC_label"));
    EXPECT_EQ(text("Hname_label"), ""); // the snapshot is empty: no thread filled it
    EXPECT_EQ(text("Hdate_label"), "-");
    EXPECT_EQ(text("name_label"), "");
    EXPECT_EQ(text("Fsex_label"), "");
    EXPECT_EQ(text("label_10"), "");
    EXPECT_EQ(text("tpye_label"), "中华人民共和国港澳台居民居住证");
}

TEST_F(WindowDisplayTest, FingerprintPromptsAndQuality) {
    const char *prompts[] = {nullptr,
                             "请将手指放在指纹采集器上",
                             "采集成功，请将手指拿开，\n等待比对结果",
                             "采集超时,重新读卡",
                             "请换一个手指",
                             "超时,未把手指放在指纹仪上,\n请重新放卡",
                             nullptr};
    for (int status = 0; status <= 6; ++status) {
        label(*window, "label_12")->setText("before");
        window->mFPSignal(status);
        EXPECT_EQ(text("label_12"), prompts[status] ? QString::fromUtf8(prompts[status]) : "before")
            << status;
    }
    // The scanner lost in a pass: a device message, not the holder's fault, and no picture.
    window->mShowFP();
    ASSERT_TRUE(hasPicture("PIC_label_2"));
    window->mFPSignal(FP::DeviceLost);
    EXPECT_EQ(text("label_12"), "指纹采集器已断开，请检查连接");
    EXPECT_FALSE(hasPicture("PIC_label_2"));

    // Status 4 then at once 3, the end of the second change-finger period.
    window->mFPSignal(4);
    window->mFPSignal(3);
    EXPECT_EQ(text("label_12"), "采集超时,重新读卡");

    window->mPictureQualitySignal(7);
    EXPECT_EQ(text("label_13"), "7");
    window->mPictureQualitySignal(100);
    EXPECT_EQ(text("label_13"), "100");
    EXPECT_TRUE(label(*window, "label_13")->isHidden());
}

// A pass that ends without a comparison leaves no print on screen: nothing is being
// checked any more. A compared print stays beside its result.
TEST_F(WindowDisplayTest, ATimeoutLeavesNoPrint) {
    show();
    for (int status : {3, 5}) {
        window->mShowFP();
        ASSERT_TRUE(hasPicture("PIC_label_2"));
        window->mFPSignal(status);
        EXPECT_FALSE(hasPicture("PIC_label_2")) << status;
    }
    window->mShowFP();
    window->mFPScoreSignal(0.9f);
    EXPECT_TRUE(hasPicture("PIC_label_2"));
}

TEST_F(WindowDisplayTest, FingerNames) {
    const char *names[] = {"其他不确定", "右手拇指",   "右手食指",  "右手中指", "右手环指",
                           "右手小指",   "左手拇指",   "左手食指",  "左手中指", "左手环指",
                           "左手小指",   "右手不确定", "左手不确定"};
    for (int no = 0; no <= 12; ++no) {
        window->mFPNoSignal(no);
        EXPECT_EQ(WindowProbe::fingerName(*window), QString::fromUtf8(names[no])) << no;
    }
    for (int no : {13, -1, 255, INT_MIN}) {
        window->mFPNoSignal(2);
        window->mFPNoSignal(no);
        EXPECT_EQ(WindowProbe::fingerName(*window), "右手食指") << no;
    }
}

TEST_F(WindowDisplayTest, ScoreAgainstThePassMark) {
    struct Case {
        float score;
        const char *result;
    };
    // 0.68f lies just above the double 0.68: a match. The float below it does not.
    const Case cases[] = {
        {0.68f, "比对成功.分数为0.68 右手拇指"},
        {std::nextafter(0.68f, 0.f), "比对失败.分数为0.68"},
        {0.0f, "比对失败.分数为0.00"},
        {0.853f, "比对成功.分数为0.85 右手拇指"},
        {0.999f, "比对成功.分数为1.00 右手拇指"},
        {1.0f, "比对成功.分数为1.00 右手拇指"},
    };
    for (const Case &c : cases) {
        label(*window, "label_12")->setText("before");
        window->mFPNoSignal(1);
        window->mFPScoreSignal(c.score);
        EXPECT_EQ(text("label_10"), QString::fromUtf8(c.result)) << c.score;
        EXPECT_EQ(text("label_12"), "指纹对比结束，\n请放新的证件") << c.score;
        EXPECT_TRUE(WindowProbe::fingerName(*window).isEmpty()) << c.score;
    }

    // The name is emptied by every score: an out-of-range finger before the next one
    // leaves a success with the score, a blank and nothing else.
    window->mFPNoSignal(13);
    window->mFPScoreSignal(0.9f);
    EXPECT_EQ(text("label_10"), "比对成功.分数为0.90 ");
    window->mFPNoSignal(-1);
    window->mFPScoreSignal(0.5f);
    EXPECT_EQ(text("label_10"), "比对失败.分数为0.50");
}

TEST_F(WindowDisplayTest, LiveImageScaledIntoItsLabel) {
    show();
    window->mShowFP();
    const QLabel *image = label(*window, "PIC_label_2");
    ASSERT_TRUE(hasPicture("PIC_label_2"));
    EXPECT_EQ(picture(image).size(),
              QSize(FP::ImageWidth, FP::ImageHeight).scaled(image->size(), Qt::KeepAspectRatio));
    // Nothing captured yet: the best image is all zero bytes, black.
    EXPECT_EQ(picture(image).toImage().pixelColor(0, 0), QColor(Qt::black));
}

TEST_F(WindowDisplayTest, RefusedVerificationRequests) {
    ModalBoxCloser closer;
    // No card read yet.
    window->mFGmatSignal();
    // A foreigner's card on screen.
    cardReadOk = true;
    currentCardType = 2;
    window->mFGmatSignal();
    EXPECT_EQ(closer.boxes, QStringList({"提示|请先读卡", "提示|外国人证件无指纹"}));
    EXPECT_EQ(closer.buttons, QStringList({"确定", "确定"}));
}

// The card on screen can be selected and copied: one field, or the whole card a line a
// field; what other features add to the card area follows in the same menu.
TEST_F(WindowDisplayTest, CardFieldsAreSelectableAndCopied) {
    show();
    auto *cards = window->findChild<QStackedWidget *>("m_stackedWidget");
    auto *menus = cards->findChild<CardContextMenu *>();
    ASSERT_NE(menus, nullptr);
    EXPECT_EQ(cards->contextMenuPolicy(), Qt::CustomContextMenu);
    const auto at = [&](const char *name) {
        QLabel *l = label(*window, name);
        return l->mapTo(cards, l->rect().center());
    };
    // Nothing on screen yet: nothing to copy.
    {
        std::unique_ptr<QMenu> menu(menus->menuAt(at("name_label")));
        ASSERT_GE(menu->actions().size(), 2);
        EXPECT_FALSE(menu->actions()[0]->isEnabled());
        EXPECT_FALSE(menu->actions()[1]->isEnabled());
    }

    window->mReadSignal(QRV_TYPE_HMT_PERMIT);
    const char *values[][2] = {{"Hname_label", "陈大文      "},
                               {"Hsex_label", "女"},
                               {"Hbirth_label", "19900101"},
                               {"Hpassnumber_label", "H12345678"},
                               {"Hvisanumber_label", "01"},
                               {"Haddress_label", "香港  "},
                               {"Hissue_label", "公安部出入境管理局"},
                               {"Hid_label", "810000199001011234"},
                               {"Hdate_label", "20200101-20400101"}};
    for (const auto &v : values)
        label(*window, v[0])->setText(QString::fromUtf8(v[1]));
    for (const char *name : {"name_label",
                             "sex_label",
                             "birth_label",
                             "gender_label",
                             "address_label",
                             "issue_label",
                             "id_label",
                             "date_label",
                             "Hname_label",
                             "Hsex_label",
                             "Hbirth_label",
                             "Hpassnumber_label",
                             "Hvisanumber_label",
                             "Haddress_label",
                             "Hissue_label",
                             "Hid_label",
                             "Hdate_label",
                             "Fenglishname_label",
                             "Fchinesename_label",
                             "Fbirth_label",
                             "Fsex_label",
                             "Fversionnumber_label",
                             "FPermantrResidencePermit_label",
                             "Fnationlity_label",
                             "Fdate_label",
                             "FAcceptanceAuthority_label"}) {
        const QLabel *l = label(*window, name);
        EXPECT_EQ(l->textInteractionFlags(),
                  Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)
            << name;
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << name;
    }

    QAction record(QStringLiteral("记录…"));
    cards->addAction(&record);
    std::unique_ptr<QMenu> menu(menus->menuAt(at("Hname_label")));
    const QList<QAction *> actions = menu->actions();
    QStringList shown;
    for (const QAction *a : actions)
        shown << (a->isSeparator() ? QStringLiteral("----") : a->text());
    ASSERT_EQ(actions.size(), 4) << shown.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(actions[0]->text(), "复制");
    EXPECT_EQ(actions[1]->text(), "全部复制");
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3], &record);

    actions[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "陈大文"); // without the card's padding
    actions[1]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "证件类型：中华人民共和国港澳台居民居住证\n"
                                                 "姓名：陈大文\n性别：女\n出生：19900101\n"
                                                 "通行证号码：H12345678\n签证次数：01\n"
                                                 "住址：香港\n签发机关：公安部出入境管理局\n"
                                                 "公民身份证号码：810000199001011234\n"
                                                 "有效日期：20200101-20400101");
    // A caption stands for its field; the photo is no field.
    EXPECT_EQ(menus->fieldAt(at("label_27")), "810000199001011234");
    EXPECT_EQ(menus->fieldAt(at("hPIC_label")), "");
}

} // namespace
