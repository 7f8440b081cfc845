#pragma once

#include "FprBinding.h"
#include "LivescanBinding.h"

#include <QThread>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>

// The fingerprint verification thread. One pass per card: it captures and grades live
// images, guides the holder by FPSignal, keeps the best image, and once a good image was
// taken and the finger lifted, matches it against the card's two templates.
//
// StartCompare, StopCompare, CopyImage, InitDevice, FreeDevice and the destruction belong
// to the thread that created the object; run() and Compare() run on the pass's own thread.
class FP : public QThread {
    Q_OBJECT
public:
    static constexpr int ImageWidth = 256;
    static constexpr int ImageHeight = 360;
    static constexpr int ImageSize = ImageWidth * ImageHeight; // 92160
    static constexpr int TemplateSize = 512;
    static constexpr int CardBlockSize = 2 * TemplateSize;

    // What FPSignal carries, in the order a pass can reach them (the signal keeps its int).
    enum Status : int {
        Started = 1,      // the pass began: the holder is asked for a finger
        Captured = 2,     // a good image was taken: the finger may be lifted
        TimedOut = 3,     // no good image after changing fingers: the pass ended
        ChangeFinger = 4, // no good image yet: another finger is asked for
        NoFinger = 5,     // nothing touched the scanner: the pass ended
        // A capture failed: the scanner went away (unplugged) or stopped answering. The pass
        // ended; the next one opens the scanner anew first.
        DeviceLost = 7
    };
    // What InitDevice returns.
    enum InitResult : int { DeviceReady = 0, ScannerFailed = -1, AlgorithmFailed = -2 };
    // What StartCompare returns.
    enum StartResult : int { PassStarted = 0, DeviceNotReady = -1 };

    // Binds ID_Fpr, then ID_FprCap.
    explicit FP(QObject *parent = nullptr);
    // Stops a pass, waits for it, releases the device if still started, then unbinds
    // ID_FprCap and ID_Fpr.
    ~FP() override;

    // DeviceReady when scanner and algorithm both started, else the side that failed.
    int InitDevice();
    // Ends the algorithm and closes the scanner, once, if they were started.
    void FreeDevice();

    // Emits FPSignal(Started) and starts a pass with the card's fingerprint block (up to 1024
    // bytes are taken; a negative length counts as 0): PassStarted. DeviceNotReady when the
    // device was never started, or when the scanner was lost in an earlier pass and does not
    // open again now: then nothing happens. A pass still running is asked to stop and
    // waited for first, so every pass starts on a finished thread with fresh state.
    int StartCompare(const char *data, int len);
    // The running pass ends after the cycle it is in, with no signal of its own.
    void StopCompare();
    // Copies the best image (92160 bytes) to `dst`.
    void CopyImage(unsigned char *dst);

signals:
    void FPSignal(int status);
    void FPScoreSignal(float score);
    void FPNoSignal(int finger);
    void ShowSignal();
    void PictureQualitySignal(int quality);

protected:
    // The pause that ends every cycle; tests shorten it.
    FP(std::chrono::milliseconds cyclePause, QObject *parent);
    void run() override;

private:
    void Compare();

    FprBinding m_fpr;
    LivescanBinding m_livescan;
    bool m_initialized = false;
    std::atomic<bool> m_stop{true};
    // Set by a pass whose capture failed, cleared when the scanner opened again.
    std::atomic<bool> m_scannerLost{false};
    std::array<unsigned char, CardBlockSize> m_cardFp{};
    std::array<unsigned char, ImageSize> m_bestImage{};
    // CopyImage and the replacement of the best image never overlap.
    std::mutex m_bestImageLock;
    // Stored by a pass as it ends and read after QThread::wait(): orders the pass's writes
    // before the next pass in the terms of the C++ memory model, which ThreadSanitizer
    // checks (it cannot see into Qt's wait).
    std::atomic<bool> m_passOver{true};
    const std::chrono::milliseconds m_cyclePause;
};
