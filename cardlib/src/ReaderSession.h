#pragma once

#include "CardRecord.h"
#include "SdtBinding.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The one reader session of the process: the bound reader interface, whether a port is
// open, and the last card read. No lock: callers do not overlap their calls.
class ReaderSession {
public:
    static constexpr int kFingerprintBlockSize = SDT_FINGERPRINT_MAX;
    static constexpr int kTextBlockSize = SDT_TEXT_SIZE;

    // Opens `port`; forgets the card held. Returns whether the port opened.
    bool init(int port);
    // Reads one card; returns its type (0, 1, 2) or QRV_READ_NO_CARD .. NOT_INITIALISED.
    int readCard(int port);
    // Closes the port if one was opened and removes the output files.
    void release(int port);

    // What QRV_Get reports: the photo result, QRV_FINGERPRINTS_NOT_STORED or
    // QRV_READER_NOT_ANSWERING.
    int photoStatus() const {
        if (m_readerSilent)
            return QRV_READER_NOT_ANSWERING;
        return m_fingerprintsLost ? QRV_FINGERPRINTS_NOT_STORED : m_photoStatus;
    }
    int certificatesType() const { return m_haveData ? m_record.certificatesType : -1; }

    // A field getter: false, buffer untouched, without a card or when `capacity` is below
    // the slot's width; otherwise zeroes `capacity` bytes and copies the whole slot.
    template <std::size_t Width>
    bool copyField(const char (CardRecord::*slot)[Width], char *buffer, int capacity) const {
        if (!m_haveData || capacity < static_cast<int>(Width))
            return false;
        std::memset(buffer, 0, static_cast<std::size_t>(capacity));
        std::memcpy(buffer, m_record.*slot, Width);
        return true;
    }

private:
    unsigned char m_fingerprintBlock[kFingerprintBlockSize] = {};
    unsigned char m_textBlock[kTextBlockSize] = {};
    CardRecord m_record = {};
    std::int32_t m_photoStatus = 0;
    SdtBinding m_binding;
    bool m_initialised = false;
    bool m_haveData = false;
    // The last read was of a card of type 0 or 1 whose fp.dat does not hold its templates.
    bool m_fingerprintsLost = false;
    // The last read failed because the reader gave a failure of its own, not "no card".
    bool m_readerSilent = false;
};
