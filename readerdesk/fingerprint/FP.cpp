#include "FP.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::chrono::milliseconds CyclePause{200};

// Quality thresholds of one capture.
constexpr int TouchAbove = 20;     // above: a finger touches the platen
constexpr int GoodFrom = 54;       // from: a good image, the finger may be lifted
constexpr int LiftedBelow = 30;    // below: the finger counts as lifted
constexpr int NoFingerCycles = 40; // untouched cycles before the pass gives up
constexpr int ChangeFingerCycles = 15;
constexpr int ChangeFingerPeriods = 2;

// The picture of a pass that has captured nothing yet: white, as paper without a print.
constexpr unsigned char kEmptyPixel = 0xFF;

constexpr int PresentOffset = 4;
constexpr int FingerOffset = 5;

// Finger position code of a template to finger number: 1-10 the fingers from the right
// thumb to the left little finger, 11 and 12 right or left hand uncertain, 0 anything else.
int fingerNumber(unsigned char code) {
    if (code >= 11 && code <= 20)
        return code - 10;
    if (code == 97)
        return 11;
    if (code == 98)
        return 12;
    return 0;
}

} // namespace

FP::FP(QObject *parent) : FP(CyclePause, parent) {}

FP::FP(std::chrono::milliseconds cyclePause, QObject *parent)
    : QThread(parent), m_cyclePause(cyclePause) {}

FP::~FP() {
    m_stop = true;
    wait();
    m_passOver.load(std::memory_order_acquire);
    FreeDevice();
    m_livescan.unbind();
    m_fpr.unbind();
}

int FP::InitDevice() {
    // A side that lacks an entry that starting, a pass or releasing calls counts as a side
    // that failed to start, so no pass ever meets a null entry.
    if (!m_livescan.complete() || m_livescan.init()() != 1)
        return ScannerFailed;
    if (!m_fpr.complete() || m_fpr.begin()() != 1)
        return AlgorithmFailed;
    m_initialized = true;
    return DeviceReady;
}

void FP::FreeDevice() {
    if (!m_initialized)
        return;
    m_fpr.end()();
    m_livescan.close()();
    m_initialized = false;
}

int FP::StartCompare(const char *data, int len) {
    if (!m_initialized)
        return DeviceNotReady;
    // A previous pass may still be in its last pause (or, on a direct call, running).
    m_stop = true;
    wait();
    m_passOver.load(std::memory_order_acquire);
    // The scanner went away in an earlier pass: it is closed and opened again, which finds
    // one plugged back in; one still missing gives no pass.
    if (m_scannerLost) {
        m_livescan.close()();
        if (m_livescan.init()() != 1)
            return DeviceNotReady;
        m_scannerLost = false;
    }

    m_cardFp.fill(0);
    {
        // Each pass starts with an empty picture, never the previous holder's print.
        std::lock_guard<std::mutex> lock(m_bestImageLock);
        m_bestImage.fill(kEmptyPixel);
    }
    const int length = data == nullptr ? 0 : std::clamp(len, 0, CardBlockSize);
    if (length > 0)
        std::memcpy(m_cardFp.data(), data, static_cast<std::size_t>(length));
    m_passOver.store(false, std::memory_order_relaxed);
    m_stop = false;
    // Started goes out before the pass can emit anything, so that every receiver, also
    // one connected directly, hears it first.
    emit FPSignal(Started);
    start();
    return PassStarted;
}

void FP::StopCompare() {
    m_stop = true;
}

void FP::CopyImage(unsigned char *dst) {
    std::lock_guard<std::mutex> lock(m_bestImageLock);
    std::memcpy(dst, m_bestImage.data(), m_bestImage.size());
}

void FP::run() {
    struct PassEnd {
        std::atomic<bool> &over;
        ~PassEnd() { over.store(true, std::memory_order_release); }
    } passEnd{m_passOver};

    std::vector<unsigned char> buffer(ImageSize);
    if (m_stop)
        return;
    int bestQuality = 0;
    bool touched = false;
    int noFingerCycles = 0;
    int cyclesSinceTouch = 0;
    int changeFingerCount = 0;
    bool capturePhase = true;

    for (;;) {
        if (capturePhase && touched)
            ++cyclesSinceTouch;

        std::fill(buffer.begin(), buffer.end(), 0xF0);
        unsigned char q = 0;
        const int begun = m_livescan.beginCapture()(0);
        const int captured = m_livescan.getFPRawData()(0, buffer.data());
        if (begun != 1 || captured != 1) {
            // No image (a scanner present answers every capture, finger or none): the
            // scanner is gone. Waiting on would end as "no finger" and blame the holder.
            m_livescan.endCapture()(0);
            m_scannerLost = true;
            m_stop = true;
            emit FPSignal(DeviceLost);
            return;
        }
        m_fpr.getQualityScore()(buffer.data(), &q);
        m_livescan.endCapture()(0);

        emit ShowSignal();
        emit PictureQualitySignal(q);

        if (!touched) {
            if (q > TouchAbove) {
                touched = true;
            } else if (++noFingerCycles == NoFingerCycles) {
                m_stop = true;
                emit FPSignal(NoFinger);
            }
        }

        if (q > bestQuality) {
            {
                std::lock_guard<std::mutex> lock(m_bestImageLock);
                std::memcpy(m_bestImage.data(), buffer.data(), buffer.size());
            }
            m_livescan.setBufferEmpty()(buffer.data(), ImageSize);
            bestQuality = q;
        }

        if (capturePhase) {
            if (q >= GoodFrom) {
                emit FPSignal(Captured);
                capturePhase = false;
            } else if (cyclesSinceTouch == ChangeFingerCycles) {
                emit FPSignal(ChangeFinger);
                cyclesSinceTouch = 0;
                if (++changeFingerCount == ChangeFingerPeriods) {
                    m_stop = true;
                    emit FPSignal(TimedOut);
                }
            }
        } else if (q < LiftedBelow) {
            Compare();
            m_stop = true;
        }

        msleep(static_cast<unsigned long>(m_cyclePause.count()));
        if (m_stop)
            return;
    }
}

void FP::Compare() {
    emit ShowSignal();

    // Private copies: the matcher sees neither the best image nor the card block change.
    std::vector<unsigned char> image(m_bestImage.begin(), m_bestImage.end());
    unsigned char q = 0;
    m_fpr.getQualityScore()(image.data(), &q);
    emit PictureQualitySignal(q);

    std::array<unsigned char, TemplateSize> first, second;
    std::memcpy(first.data(), m_cardFp.data(), TemplateSize);
    std::memcpy(second.data(), m_cardFp.data() + TemplateSize, TemplateSize);
    const int firstFinger = fingerNumber(first[FingerOffset]);
    const int secondFinger = fingerNumber(second[FingerOffset]);

    float score1 = 0.0f, score2 = 0.0f;
    if (first[PresentOffset] == 1)
        m_fpr.imageMatch()(image.data(), first.data(), &score1);
    if (second[PresentOffset] == 1)
        m_fpr.imageMatch()(image.data(), second.data(), &score2);

    const float best = score1 > score2 ? score1 : score2;
    emit FPNoSignal(score1 == best ? firstFinger : secondFinger);
    emit FPScoreSignal(best);
}
