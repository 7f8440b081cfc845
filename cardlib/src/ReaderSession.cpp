#include "ReaderSession.h"

#include "CardFiles.h"
#include "CardTextDecoder.h"

#include "PhotoDecode.h"

namespace {
// The last argument of the card calls.
constexpr int kSdtFlag = 1;
} // namespace

bool ReaderSession::init(int port) {
    m_haveData = false;
    const auto openPort = m_binding.openPort();
    m_initialised = openPort != nullptr && openPort(port) == SDT_OK;
    return m_initialised;
}

int ReaderSession::readCard(int port) {
    const bool staleFingerprintsGone = CardFiles::removeStale();
    m_fingerprintsLost = false;
    m_readerSilent = false;

    unsigned char text[kTextBlockSize] = {};
    unsigned char photo[CardFiles::kPhotoBlockSize] = {};
    unsigned char fingerprint[kFingerprintBlockSize] = {};
    std::int32_t textLength = 0;
    std::int32_t photoLength = 0;
    std::int32_t fingerprintLength = 0;
    unsigned char findInfo[SDT_FIND_INFO_SIZE] = {};
    unsigned char selectInfo[SDT_SELECT_INFO_SIZE] = {};

    m_haveData = false;
    if (!m_initialised)
        return QRV_READ_NOT_INITIALISED;

    const auto find = m_binding.startFindIDCard();
    if (find == nullptr)
        return QRV_READ_NO_CARD;
    const int found = find(port, findInfo, kSdtFlag);
    // SDT_NO_CARD and SDT_SELECT_FAILED: the reader answered, the card is not there. Any
    // other failure of these two calls is the reader's own (port, line, device gone).
    if (found != SDT_FOUND) {
        m_readerSilent = found != SDT_NO_CARD;
        return QRV_READ_NO_CARD;
    }
    const auto select = m_binding.selectIDCard();
    if (select == nullptr)
        return QRV_READ_NOT_SELECTED;
    const int selected = select(port, selectInfo, kSdtFlag);
    if (selected != SDT_OK) {
        m_readerSilent = selected != SDT_SELECT_FAILED;
        return QRV_READ_NOT_SELECTED;
    }
    const auto read = m_binding.readBaseFPMsg();
    if (read == nullptr || read(port, text, &textLength, photo, &photoLength, fingerprint,
                                &fingerprintLength, kSdtFlag) != SDT_OK)
        return QRV_READ_NOT_READ;
    m_haveData = true;

    m_photoStatus = CardFiles::decodePhoto(photo);
    if (m_photoStatus == QRV_FINGERPRINTS_NOT_STORED) // a decoder's own failure code
        m_photoStatus = PIMGETBMP_DECODE_FAILED;

    std::memcpy(m_textBlock, text, sizeof m_textBlock);
    const int type = CardTextDecoder::decode(m_textBlock, m_record);

    if (type == QRV_TYPE_RESIDENT_ID || type == QRV_TYPE_HMT_PERMIT) {
        // fp.dat must be this card's templates or absent because the card has none;
        // anything else is a check that cannot run, not a card without fingerprints.
        const bool stored =
            CardFiles::storeFingerprints(m_fingerprintBlock, fingerprint, fingerprintLength);
        m_fingerprintsLost = !stored || (!staleFingerprintsGone && fingerprintLength <= 0);
    }
    return type;
}

void ReaderSession::release(int port) {
    if (m_initialised) {
        if (const auto closePort = m_binding.closePort())
            closePort(port);
    }
    CardFiles::removeStale();
}
