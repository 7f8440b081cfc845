#pragma once

#include "CardSnapshot.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>

// The card polling thread: reads one card per pass on the reader's port, copies the
// fields of the card's type into its snapshot and reports the read's status with
// ReadSignal. The window starts, pauses, resumes and stops it through atomic flags.
class CShowInformation : public QThread {
    Q_OBJECT

public:
    CShowInformation();
    ~CShowInformation() override;

    // Opens the reader on `port`; on success polling uses that port from now on.
    bool InitReader(int port);
    // Releases the reader port. Call only while the thread is not running.
    void FreeReader();

    // 1 when the loop was started, 0 when it was already running (a pause is kept).
    int StartRead();
    // Ends the loop after its current pass; does not wait.
    void StopRead();
    // Also how the window takes a card: after a card was read the loop holds until the
    // next PauseRead, so a window that comes late still finds that card's files and
    // snapshot. From the pause on, the pause holds it.
    void PauseRead();
    void ResumeRead();
    // The card of the last report carries fingerprint templates that did not reach fp.dat:
    // its fingerprint check cannot run. Read it for a card the loop holds or is paused on.
    // Also when an fp.dat is there that this read did not write (an earlier card's, left
    // because it could not be removed): the check must not compare against it.
    bool FingerprintsNotStored() const { return m_fingerprintsNotStored; }
    // The zp.bmp there is an earlier card's: the read of the last report could not remove
    // it and did not write it again (its decoder failed). It is not this card's photo.
    bool StalePhoto() const { return m_stalePhoto; }
    // The reader stopped answering (unplugged, its line gone): what the last reports said
    // of no card was the reader's silence. Until it answers again every pass first opens
    // its port anew, so a reader plugged back in is read again without a restart.
    bool ReaderNotAnswering() const { return m_readerNotAnswering; }

    // Copies of one snapshot part, taken under the lock that the loop holds while it
    // refills a part, so the window never sees a card half written.
    IdCardFields idCard() const;
    PermitFields permit() const;
    ForeignerFields foreigner() const;

signals:
    void ReadSignal(int);

protected:
    // The waits of the loop, after each pass's report and at each look while the loop holds
    // a card or is paused; tests shorten them.
    CShowInformation(std::chrono::milliseconds afterReadWait, std::chrono::milliseconds pausedWait);
    void run() override;

private:
    void fillSnapshot(int status);

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_paused{false};
    // A card was reported and the window has not taken it yet (see PauseRead).
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_fingerprintsNotStored{false};
    std::atomic<bool> m_stalePhoto{false};
    std::atomic<bool> m_readerNotAnswering{false};
    int m_port = 1000;
    CardSnapshot m_snapshot{};

    // std::mutex rather than QMutex: Qt 5's futex path is out of ThreadSanitizer's sight,
    // and a contended hand-over would be reported as a race.
    mutable std::mutex m_snapshotLock;
    // True while a run() owns the loop. StartRead and a run() that is about to return
    // settle through it who goes on polling, so a Start that lands while the previous
    // run is returning never leaves the loop dead with m_running set.
    std::atomic<bool> m_looping{false};
    const std::chrono::milliseconds m_afterReadWait;
    const std::chrono::milliseconds m_pausedWait;
};
