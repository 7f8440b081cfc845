#pragma once

#include "ReaderStateWatch.h"

#include <sdtapi.h>

#include <array>
#include <map>
#include <mutex>
#include <string>

// The one virtual card reader of the process: an attached port, an optional card on it,
// scripted results and a log of every call. Every public function takes the lock, so the
// entries may be called from any thread. Cards come from the control functions or, until
// one of those places, lifts or resets, from the state directory that vdev writes.
class ReaderDevice {
public:
    static constexpr int kTextSize = SDT_TEXT_SIZE;
    static constexpr int kPhotoSize = SDT_PHOTO_SIZE;
    static constexpr int kFingerprintMax = SDT_FINGERPRINT_MAX;
    static constexpr int kDefaultPort = 1001;

    static ReaderDevice &instance();

    // Control. Placing, lifting and resetting leave the state directory alone from then on.
    void reset();
    void attachStateDir(const char *dir);
    void setPort(int port);
    int placeCard(const unsigned char *text, const unsigned char *photo,
                  const unsigned char *fingerprint, int fingerprintLength);
    int placeCardFile(const char *path);
    void liftCard();
    void forceResult(const char *entry, int result);
    void clearForced(const char *entry);
    void overrideFingerprintLength(int length);
    void clearFingerprintLengthOverride();
    void setReadDelayMs(int ms);
    int readDelayMs() const;
    void lastReadReturn(long long *monotonicNs, long long *threadCpuNs) const;
    void stampProcessorClock(bool on);
    int callCount(const char *entry) const;
    int callLog(char *buffer, int capacity) const;

    // Reader interface.
    int openPort(int port);
    int closePort(int port);
    int findCard(int port, unsigned char *manageInfo);
    int selectCard(int port, unsigned char *manageInfo);
    // `entry` names the calling entry; `fingerprint` and its length may be null (the
    // calls without fingerprint data).
    int readCard(const char *entry, int port, unsigned char *text, int *textLength,
                 unsigned char *photo, int *photoLength, unsigned char *fingerprint,
                 int *fingerprintLength);
    int readCardToFiles(const char *entry, int port, const char *textFile, int *textLength,
                        const char *photoFile, int *photoLength, const char *fingerprintFile,
                        int *fingerprintLength);
    int samId(int port, char *samId);
    int resetSam(int port);
    int newAppMessage(int port, unsigned char *message, int *messageLength);

private:
    ReaderDevice();

    struct Card {
        std::array<unsigned char, kTextSize> text{};
        std::array<unsigned char, kPhotoSize> photo{};
        std::array<unsigned char, kFingerprintMax> fingerprint{};
        int fingerprintLength = 0;
    };

    // Runs one entry under the lock: a forced result replaces the body, and the call is
    // counted and logged either way.
    template <typename Body>
    int call(const char *entry, int port, Body body);
    bool portReady(int port) const { return m_attachedPort != 0 && m_openPort == port; }
    int reportedFingerprintLength() const;
    void resetLocked();
    void stampReadReturnLocked();
    void placeLocked(const unsigned char *text, const unsigned char *photo,
                     const unsigned char *fingerprint, int fingerprintLength);
    void liftLocked();
    void followStateDirLocked();

    mutable std::mutex m_mutex;
    int m_attachedPort = kDefaultPort;
    int m_openPort = 0; // 0: closed
    bool m_placed = false;
    bool m_found = false;    // found since it was placed
    bool m_selected = false; // selected since it was found
    bool m_consumed = false; // read since it was placed: not found again until re-placed
    Card m_card;
    std::map<std::string, int> m_forced;
    bool m_fpLengthOverridden = false;
    int m_fpLengthOverride = 0;
    int m_readDelayMs = 0;
    long long m_readReturnMonotonicNs = 0;
    long long m_readReturnThreadCpuNs = 0;
    bool m_stampProcessorClock = false;
    std::map<std::string, int> m_callCounts;
    std::string m_log;
    ReaderStateWatch m_watch;
};
