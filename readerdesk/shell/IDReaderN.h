#pragma once

#include "CShowInformation.h"
#include "fingerprint/FP.h"
#include "service/StationEvents.h"
#include "ui_IDReaderNClass.h"

#include <QString>
#include <QWidget>

#include <array>
#include <memory>

namespace readerdesk {
class OpaqueBackdrop;
}

// The program's only window. It owns the form, the card polling thread and the
// fingerprint thread; Read and Stop run card polling, and its slots show each card read
// and the fingerprint verification that follows.
//
// The controller (construction, commands, destruction) lives in shell/IDReaderN.cpp, the
// card display in view/CardDisplay.cpp, the fingerprint slots in
// fingerprint/FingerprintFeedback.cpp.
class IDReaderN : public QWidget {
    Q_OBJECT

public:
    explicit IDReaderN(QWidget *parent = nullptr);
    // Stops both threads, waits for them, then releases the reader and the fingerprint
    // device.
    ~IDReaderN() override;

    // What the window shows, for the local reader service.
    readerdesk::StationEvents &stationEvents() { return m_stationEvents; }

signals:
    void FGmatSignal();

public slots:
    void Readcardbuttom();
    void StopReadbuttom();
    void mFPSignal(int stauts);
    void mFPScoreSignal(float score);
    void mFPNoSignal(int no);
    void mShowFP();
    void mPictureQualitySignal(int PictureQuality_Score);
    void mReadSignal(int Readstatus);
    void mFGmatSignal();

public:
    // A page's start and stop (the local reader service, which calls them queued; not slots,
    // so that the window's meta-methods stay its own ten). A page can do what the operator
    // can, nothing more: start only while 读取 could be pressed, stop only while 停止 could.
    void startRequestedByPage();
    void stopRequestedByPage();

private:
    // Tests reach the two thread objects and the finger name through it.
    friend struct WindowProbe;

    Ui::IDReaderNClass ui;
    CShowInformation m_readThread;
    FP m_fpThread;
    std::array<unsigned char, FP::ImageSize> m_fpImage{};
    QString m_fingerName;
    // mFGmatSignal started a pass for the card just shown.
    bool m_fingerprintPassStarted = false;
    // Reads shown in this run, and the number of the card on screen (0: none yet).
    quint64 m_readCount = 0;
    quint64 m_shownRead = 0;
    // The fingerprint pass the window follows. Passes are numbered; m_passLive is the one
    // running for the card on screen (0: none), m_passOpen the one whose queued signals
    // are taken (it opens once everything an earlier pass sent has gone by). A pass the
    // window ended (Stop, another card) may still have signals queued: they are dropped.
    quint64 m_passCount = 0;
    quint64 m_passLive = 0;
    quint64 m_passOpen = 0;
    bool m_passStarting = false;
    // Starts following a new pass; call right before StartCompare.
    void beginPass();
    // The window ends the running pass: nothing it still sends is shown or reported.
    void abandonPass();
    // The running pass ended by itself (timeout, result).
    void passEnded() { m_passLive = m_passOpen = 0; }
    // It ended without a comparison: the prompt, no picture, polling goes on, observers told.
    void passEndedUncompared(const QString &prompt, readerdesk::FingerprintOutcome::Result result);
    // False for a signal of a pass the window no longer follows; direct calls pass.
    bool fromFollowedPass() const;
    // The widgets a card changes repaint without the group boxes beneath them.
    std::unique_ptr<readerdesk::OpaqueBackdrop> m_backdrop;
    readerdesk::StationEvents m_stationEvents;
    // Tells observers how the check of the card on screen ended (fingerprint/).
    void reportFingerprint(readerdesk::FingerprintOutcome outcome);
};

namespace readerdesk {
// The type line's text for a card of `type` (a CertificatesType).
QString documentTypeName(int type);
} // namespace readerdesk
