#include "IDReaderN.h"

#include "CommandKeys.h"
#include "DesktopNotice.h"
#include "OperatorBox.h"
#include "VirtualKit.h"
#include "WindowGeometry.h"
#include "WindowState.h"
#include "view/CardContextMenu.h"
#include "view/DesktopScale.h"
#include "view/OpaqueBackdrop.h"

#include <QApplication>
#include <QDesktopWidget>

namespace readerdesk {
int readerPort = 1001;
bool readerConnected = false;
bool fingerprintReady = false;
bool cardReadOk = false;
int currentCardType = -1;
} // namespace readerdesk

using namespace readerdesk;

namespace {
constexpr int kFirstReaderPort = 1001;
constexpr int kReaderPortCount = 16;

// The reader sits on one of sixteen ports; the first that opens is kept. Sets readerPort to
// it (1017 when none opened) and readerConnected.
bool scanReaderPorts(CShowInformation &reader) {
    readerPort = kFirstReaderPort;
    readerConnected = false;
    for (int attempt = 0; attempt < kReaderPortCount; ++attempt) {
        if (reader.InitReader(readerPort)) {
            readerConnected = true;
            break;
        }
        ++readerPort;
    }
    return readerConnected;
}

// The room `label` takes (in its font as polished now) showing the largest of `texts`.
QSize roomOf(QLabel *label, std::initializer_list<QString> texts) {
    label->ensurePolished();
    const QString shown = label->text();
    QSize room;
    for (const QString &text : texts) {
        label->setText(text);
        room = room.expandedTo(label->sizeHint());
    }
    label->setText(shown);
    return room;
}
} // namespace

IDReaderN::IDReaderN(QWidget *parent) : QWidget(parent) {
    ui.setupUi(this);

    const QWidget *desktop = QApplication::desktop();
    setGeometry(fittedWindowGeometry(desktop->size(), size(), windowFit()));
    paintBelowOneScale();

    // The fingerprint area keeps only the image, the prompt and the result.
    ui.label_13->hide();
    ui.label_15->hide();
    ui.pushButton_2->hide();
    ui.groupBox_4->hide();
    ui.groupBox_5->hide();
    ui.pushButton_3->setEnabled(false);
    // Card text is drawn as text: a field that looks like markup is neither rendered nor
    // lets Qt load a file it names.
    for (QLabel *label : ui.m_stackedWidget->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    // The photo is never squeezed below its own size by the fields beside it; the English
    // name beside it, up to 60 characters, wraps instead of widening the page.
    for (QLabel *photo : {ui.PIC_label, ui.hPIC_label, ui.fPIC_label})
        photo->setMinimumSize(kPhotoSize);
    ui.Fenglishname_label->setWordWrap(true);
    // Every card changes the card pages, the type line, the prompt, the result, the live
    // image and the status line; none of it needs the group boxes beneath repainted.
    // The pages and their labels each paint alone: a page that comes up is painted once,
    // and its labels over it, not once more for the labels' own changes.
    QVector<QWidget *> changing{ui.stackedWidgetPage1, ui.stackedWidgetPage2,
                                ui.stackedWidgetPage3};
    for (QLabel *label : ui.m_stackedWidget->findChildren<QLabel *>())
        changing.append(label);
    changing << ui.tpye_label << ui.label_12 << ui.label_10 << ui.PIC_label_2 << ui.label_13
             << ui.label_14;
    m_backdrop = std::make_unique<OpaqueBackdrop>(this, changing);

    connect(ui.pushButton, &QPushButton::clicked, this, &IDReaderN::Readcardbuttom);
    connect(ui.pushButton_3, &QPushButton::clicked, this, &IDReaderN::StopReadbuttom);
    connect(&m_fpThread, &FP::FPSignal, this, &IDReaderN::mFPSignal);
    connect(&m_fpThread, &FP::FPScoreSignal, this, &IDReaderN::mFPScoreSignal);
    connect(&m_fpThread, &FP::FPNoSignal, this, &IDReaderN::mFPNoSignal);
    connect(&m_fpThread, &FP::ShowSignal, this, &IDReaderN::mShowFP);
    connect(&m_fpThread, &FP::PictureQualitySignal, this, &IDReaderN::mPictureQualitySignal);
    connect(&m_readThread, &CShowInformation::ReadSignal, this, &IDReaderN::mReadSignal);
    connect(this, &IDReaderN::FGmatSignal, this, &IDReaderN::mFGmatSignal);

    if (scanReaderPorts(m_readThread)) {
        ui.label_14->setText(QStringLiteral("身份证阅读器连接成功"));
    } else {
        ui.label_14->setText(QStringLiteral("身份证阅读器连接失败，请重新插入"));
        tellDesktopUser(QStringLiteral("ReaderDesk: no card reader"),
                        QStringLiteral("No card reader answered on ports %1 to %2. Run "
                                       "readerdesk-reader list to see each port and what is "
                                       "wrong (no device, access rights, no module), mend it, "
                                       "then start the station again.")
                            .arg(kFirstReaderPort)
                            .arg(kFirstReaderPort + kReaderPortCount - 1));
    }

    const int fpResult = m_fpThread.InitDevice();
    ui.label_12->setStyleSheet(QStringLiteral("color: rgb(0, 0, 0);"));
    if (fpResult != FP::DeviceReady) {
        fingerprintReady = false;
        ui.label_12->setText(QStringLiteral("指纹采集初始化失败"));
    } else {
        fingerprintReady = true;
        ui.label_12->setText(QStringLiteral("指纹采集初始化成功"));
    }
    // The prompt has one line or two. Were the pane laid out by its height, nearly every
    // card and step of a pass would move the prompt's and the result's boxes, lay out the
    // whole window anew and repaint the pane: the prompt keeps the room of two lines.
    ui.label_12->setMinimumHeight(
        roomOf(ui.label_12, {QStringLiteral("指纹对比结束，\n请放新的证件")}).height());
    // The type line's name is what sets the window's minimum width apart from one card
    // type to the next: it keeps the room of the longest name, so that the window's
    // minimum size is that of the widest page for all three and a window shrunk to it
    // does not jump when the type changes. At its designed size the line has that room.
    ui.tpye_label->setMinimumSize(roomOf(ui.tpye_label, {documentTypeName(QRV_TYPE_RESIDENT_ID),
                                                         documentTypeName(QRV_TYPE_HMT_PERMIT),
                                                         documentTypeName(QRV_TYPE_FOREIGNER)}));

    // The card's text can be selected and copied; the card area has its context menu.
    new CardContextMenu(ui);
    installCommandKeys(this, ui.pushButton, ui.pushButton_3);

    const QStringList virtualKit = virtualDevices();
    if (!virtualKit.isEmpty())
        markVirtualKit(this, virtualKit);
}

IDReaderN::~IDReaderN() {
    m_fpThread.StopCompare();
    m_readThread.StopRead();
    // Neither library is released while a thread may still call it.
    m_readThread.wait();
    m_fpThread.wait();
    m_readThread.FreeReader();
    m_fpThread.FreeDevice();
}

void IDReaderN::Readcardbuttom() {
    // A reader plugged in after start-up is looked for again, as at start-up. No polling
    // runs here (it never started without a reader), so the scan overlaps no read.
    if (!readerConnected && scanReaderPorts(m_readThread)) {
        ui.label_14->setText(QStringLiteral("身份证阅读器连接成功"));
        if (m_stationEvents.observed())
            emit m_stationEvents.readerChanged(true);
    }
    if (!readerConnected) {
        informOperator(this, QStringLiteral("身份证阅读器未连接，请先连接"));
        return;
    }
    m_readThread.ResumeRead();
    m_readThread.StartRead();
    ui.pushButton->setEnabled(false);
    ui.pushButton_3->setEnabled(true);
    if (m_stationEvents.observed())
        emit m_stationEvents.readingChanged(true);
}

void IDReaderN::StopReadbuttom() {
    if (m_passLive != 0) {
        // The pass ends here: the holder is no longer asked for a finger, and no result
        // comes for this card.
        abandonPass();
        ui.label_12->setText(QStringLiteral("比对已停止，请重新读卡"));
        ui.PIC_label_2->clear();
    }
    m_fpThread.StopCompare();
    m_readThread.StopRead();
    ui.pushButton->setEnabled(true);
    ui.pushButton_3->setEnabled(false);
    if (m_stationEvents.observed())
        emit m_stationEvents.readingChanged(false);
}

void IDReaderN::startRequestedByPage() {
    // While reading, a start would resume polling that the window holds for the card on
    // screen (its fingerprint check, a foreigner's card): it changes nothing, and the
    // page hears the state again. Without a reader the service has answered the page
    // already; no message box is shown for a page.
    if (!ui.pushButton->isEnabled() || !readerConnected) {
        if (m_stationEvents.observed())
            emit m_stationEvents.readingChanged(ui.pushButton_3->isEnabled());
        return;
    }
    Readcardbuttom();
}

void IDReaderN::stopRequestedByPage() {
    if (!ui.pushButton_3->isEnabled()) {
        if (m_stationEvents.observed())
            emit m_stationEvents.readingChanged(false);
        return;
    }
    StopReadbuttom();
}
