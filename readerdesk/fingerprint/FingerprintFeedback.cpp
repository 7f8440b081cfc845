// The window's side of fingerprint verification: starting a pass for the card on screen
// and showing its prompts, live image, quality and result.
#include "shell/CardFileRead.h"
#include "shell/IDReaderN.h"
#include "shell/OperatorBox.h"
#include "shell/WindowState.h"
#include "view/DesktopScale.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

#include <algorithm>

using namespace readerdesk;

namespace {

// Scores above this (compared in double precision) are a match.
constexpr double kMatchThreshold = 0.68;

void inform(QWidget *parent, const QString &text) {
    informOperator(parent, text);
}

} // namespace

void IDReaderN::mFGmatSignal() {
    m_fingerprintPassStarted = false;
    if (!fingerprintReady) {
        // Not the end: StartCompare below refuses on its own, as the device never started.
        inform(this, QStringLiteral("指纹采集初始化失败"));
    }
    if (!cardReadOk) {
        inform(this, QStringLiteral("请先读卡"));
        return;
    }
    if (currentCardType == QRV_TYPE_FOREIGNER) {
        inform(this, QStringLiteral("外国人证件无指纹"));
        return;
    }

    // The pass takes the card's two templates, the first 1024 bytes; a larger file (which
    // the card library never writes) is not read further, so its size costs no memory.
    QByteArray data;
    if (!readCardFile("fp.dat", FP::CardBlockSize, data)) {
        // No pass without the card's templates; the card stays on screen and polling goes
        // on, so the station does not hang on this card.
        ui.label_10->setText(QStringLiteral("指纹数据读取失败"));
        m_readThread.ResumeRead();
        return;
    }
    beginPass();
    const int started = m_fpThread.StartCompare(data.constData(), data.size());
    m_passStarting = false;
    if (started != 0) {
        passEnded();
        // No pass runs: the holder is not asked for a finger, and the next card is read.
        ui.label_12->setText(QStringLiteral("指纹设备未就绪，无法比对"));
        m_readThread.ResumeRead();
        return;
    }
    m_fingerprintPassStarted = true;
}

void IDReaderN::beginPass() {
    // Whatever an earlier pass sent is queued by the time its thread has finished; the
    // marker posted after that opens this pass, whose signals all come behind it.
    m_fpThread.StopCompare();
    m_fpThread.wait();
    const quint64 pass = ++m_passCount;
    m_passLive = pass;
    m_passOpen = 0;
    m_passStarting = true;
    QMetaObject::invokeMethod(
        this,
        [this, pass] {
            if (m_passLive == pass)
                m_passOpen = pass;
        },
        Qt::QueuedConnection);
}

void IDReaderN::abandonPass() {
    m_fpThread.StopCompare();
    passEnded();
}

bool IDReaderN::fromFollowedPass() const {
    if (sender() != &m_fpThread)
        return true;
    // Started comes as a direct call from inside StartCompare.
    return m_passStarting || (m_passLive != 0 && m_passOpen == m_passLive);
}

void IDReaderN::mFPSignal(int stauts) {
    if (!fromFollowedPass())
        return;
    switch (stauts) {
    case FP::Started:
        ui.label_12->setText(QStringLiteral("请将手指放在指纹采集器上"));
        break;
    case FP::Captured:
        ui.label_12->setText(QStringLiteral("采集成功，请将手指拿开，\n等待比对结果"));
        break;
    case FP::TimedOut:
        passEndedUncompared(QStringLiteral("采集超时,重新读卡"), FingerprintOutcome::Timeout);
        break;
    case FP::ChangeFinger:
        ui.label_12->setText(QStringLiteral("请换一个手指"));
        break;
    case FP::NoFinger:
        passEndedUncompared(QStringLiteral("超时,未把手指放在指纹仪上,\n请重新放卡"),
                            FingerprintOutcome::Timeout);
        break;
    case FP::DeviceLost:
        // The scanner, not the holder: no finger can be checked; the next card goes on
        // (its pass opens the scanner again, or says it is missing).
        passEndedUncompared(QStringLiteral("指纹采集器已断开，请检查连接"),
                            FingerprintOutcome::Unavailable);
        break;
    default:
        break;
    }
}

void IDReaderN::passEndedUncompared(const QString &prompt, FingerprintOutcome::Result result) {
    passEnded();
    ui.label_12->setText(prompt);
    // Nothing was compared: no print stays as if it were being checked.
    ui.PIC_label_2->clear();
    m_readThread.ResumeRead();
    reportFingerprint({result});
}

void IDReaderN::mFPScoreSignal(float score) {
    if (!fromFollowedPass())
        return;
    passEnded();
    const double widened = score;
    const QString shown = QString::number(widened, 'f', 2);
    const bool match = widened > kMatchThreshold;
    if (match)
        ui.label_10->setText(QStringLiteral("比对成功.分数为") + shown + QLatin1Char(' ') +
                             m_fingerName);
    else
        ui.label_10->setText(QStringLiteral("比对失败.分数为") + shown);
    if (m_stationEvents.observed())
        reportFingerprint({match ? FingerprintOutcome::Match : FingerprintOutcome::NoMatch, true,
                           shown.toDouble(), match ? m_fingerName : QString()});
    m_fingerName.clear();
    ui.label_12->setText(QStringLiteral("指纹对比结束，\n请放新的证件"));
    m_readThread.ResumeRead();
}

void IDReaderN::mFPNoSignal(int no) {
    if (!fromFollowedPass())
        return;
    static const char *const kFingerNames[] = {
        "其他不确定", "右手拇指", "右手食指", "右手中指", "右手环指",   "右手小指",  "左手拇指",
        "左手食指",   "左手中指", "左手环指", "左手小指", "右手不确定", "左手不确定"};
    constexpr int kFingerCount = sizeof kFingerNames / sizeof kFingerNames[0];
    if (no >= 0 && no < kFingerCount)
        m_fingerName = QString::fromUtf8(kFingerNames[no]);
}

void IDReaderN::mShowFP() {
    if (!fromFollowedPass())
        return;
    m_fpThread.CopyImage(m_fpImage.data());
    const QImage image(m_fpImage.data(), FP::ImageWidth, FP::ImageHeight, FP::ImageWidth,
                       QImage::Format_Grayscale8);
    // The print keeps its proportions, centred in the label.
    if (ui.PIC_label_2->alignment() != Qt::AlignCenter)
        ui.PIC_label_2->setAlignment(Qt::AlignCenter);
    ui.PIC_label_2->setPixmap(
        forWidget(QPixmap::fromImage(image.scaled(devicePictureSize(*ui.PIC_label_2),
                                                  Qt::KeepAspectRatio, Qt::SmoothTransformation)),
                  *ui.PIC_label_2));
}

void IDReaderN::reportFingerprint(FingerprintOutcome outcome) {
    if (!m_stationEvents.observed())
        return;
    outcome.read = m_shownRead;
    emit m_stationEvents.fingerprintEnded(outcome);
}

void IDReaderN::mPictureQualitySignal(int PictureQuality_Score) {
    if (!fromFollowedPass())
        return;
    ui.label_13->setText(QString::number(PictureQuality_Score));
}
