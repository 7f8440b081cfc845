#include "CShowInformation.h"

#include "CardFileRead.h"

#include <QDebug>

namespace {
constexpr std::chrono::milliseconds AfterReadWait{500};
constexpr std::chrono::milliseconds PausedWait{200};
} // namespace

CShowInformation::CShowInformation() : CShowInformation(AfterReadWait, PausedWait) {}

CShowInformation::CShowInformation(std::chrono::milliseconds afterReadWait,
                                   std::chrono::milliseconds pausedWait)
    : QThread(nullptr), m_afterReadWait(afterReadWait), m_pausedWait(pausedWait) {}

CShowInformation::~CShowInformation() {
    m_running = false;
    wait();
}

bool CShowInformation::InitReader(int port) {
    if (!QRV_ReaderInit(port))
        return false;
    m_port = port;
    return true;
}

void CShowInformation::FreeReader() {
    QRV_ReaderFree(m_port);
}

int CShowInformation::StartRead() {
    if (m_running)
        return 0;
    m_running = true;
    m_paused = false;
    if (!m_looping.exchange(true)) {
        // No run() owns the loop any more; one that is still returning is waited for
        // (it has nothing left to do) so that start() really starts a new one.
        wait();
        start();
    }
    return 1;
}

void CShowInformation::StopRead() {
    m_running = false;
    m_paused = true;
}

void CShowInformation::PauseRead() {
    // Paused first, then released: the loop, which looks at the hold first, never finds
    // both clear in between.
    m_paused = true;
    m_holding = false;
}

void CShowInformation::ResumeRead() {
    m_paused = false;
}

IdCardFields CShowInformation::idCard() const {
    const std::lock_guard<std::mutex> lock(m_snapshotLock);
    return m_snapshot.idCard;
}

PermitFields CShowInformation::permit() const {
    const std::lock_guard<std::mutex> lock(m_snapshotLock);
    return m_snapshot.permit;
}

ForeignerFields CShowInformation::foreigner() const {
    const std::lock_guard<std::mutex> lock(m_snapshotLock);
    return m_snapshot.foreigner;
}

void CShowInformation::run() {
    for (;;) {
        while (m_running) {
            if (m_holding || m_paused) {
                msleep(static_cast<unsigned long>(m_pausedWait.count()));
                continue;
            }
            // A reader that went away lost its open port; one plugged in again opens anew.
            // While it stays away the open fails, and the read says not initialised.
            if (m_readerNotAnswering && QRV_ReaderInit(m_port))
                m_readerNotAnswering = false;
            const readerdesk::CardFileStamp photoBefore = readerdesk::cardFileStamp("zp.bmp");
            const readerdesk::CardFileStamp fingerprintsBefore =
                readerdesk::cardFileStamp("fp.dat");
            const int status = QRV_ReadIDCard(m_port);
            const int photoStatus = QRV_Get();
            qDebug() << "wlt" << photoStatus;
            if (photoStatus == QRV_READER_NOT_ANSWERING)
                m_readerNotAnswering = true;
            fillSnapshot(status);
            // The read removes both files first; one it could not remove and did not write
            // again is an earlier card's.
            const readerdesk::CardFileStamp fingerprintsAfter = readerdesk::cardFileStamp("fp.dat");
            const bool staleFingerprints =
                fingerprintsAfter.exists && fingerprintsAfter == fingerprintsBefore;
            m_fingerprintsNotStored =
                photoStatus == QRV_FINGERPRINTS_NOT_STORED || staleFingerprints;
            const readerdesk::CardFileStamp photoAfter = readerdesk::cardFileStamp("zp.bmp");
            m_stalePhoto = photoAfter.exists && photoAfter == photoBefore;
            // The next read would remove this card's files: hold until the window took it.
            if (status >= QRV_TYPE_RESIDENT_ID && status <= QRV_TYPE_FOREIGNER)
                m_holding = true;
            emit ReadSignal(status);
            msleep(static_cast<unsigned long>(m_afterReadWait.count()));
        }
        // Hand the loop back. A StartRead that came in after the last look at m_running
        // either finds m_looping clear and starts a new run, or set m_running before we
        // cleared it, and then this run takes the loop up again.
        m_looping = false;
        if (!m_running || m_looping.exchange(true))
            return;
    }
}

void CShowInformation::fillSnapshot(int status) {
    const std::lock_guard<std::mutex> lock(m_snapshotLock);
    fillCardSnapshot(status, m_snapshot);
}
