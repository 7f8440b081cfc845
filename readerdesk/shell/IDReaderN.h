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
