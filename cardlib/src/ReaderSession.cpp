#include "ReaderSession.h"

#include "CardFiles.h"
#include "CardTextDecoder.h"

#include "PhotoDecode.h"

namespace {
// Results of the reader interface that the session relies on.
constexpr int kSdtOk = 144;
constexpr int kSdtCardFound = 159;
// "No card found" and "no card to select": the reader answered, the card is not there.
// Any other failure of these two calls is the reader's own (port, line, device gone).
constexpr int kSdtNoCard = 128;
constexpr int kSdtNotSelected = 129;
// The last argument of the card calls.
constexpr int kSdtFlag = 1;
} // namespace

bool ReaderSession::init(int port) {
    m_haveData = false;
    const auto openPort = m_binding.openPort();
    m_initialised = openPort != nullptr && openPort(port) == kSdtOk;
    return m_initialised;
}

int ReaderSession::readCard(int port) {
    const bool staleFingerprintsGone = CardFiles::removeStale();
    m_fingerprintsLost = false;
    m_readerSilent = false;

    unsigned char text[kTextBlockSize] = {};
    unsigned char photo[CardFiles::kPhotoBlockSize] = {};
    unsigned char fingerprint[kFingerprintBlockSize] = {};
    int textLength = 0;
    int photoLength = 0;
    int fingerprintLength = 0;
    unsigned char findInfo[4] = {};
    unsigned char selectInfo[8] = {};

    m_haveData = false;
    if (!m_initialised)
        return QRV_READ_NOT_INITIALISED;

    const auto find = m_binding.startFindIDCard();
    if (find == nullptr)
        return QRV_READ_NO_CARD;
    const int found = find(port, findInfo, kSdtFlag);
    if (found != kSdtCardFound) {
        m_readerSilent = found != kSdtNoCard;
        return QRV_READ_NO_CARD;
    }
    const auto select = m_binding.selectIDCard();
    if (select == nullptr)
        return QRV_READ_NOT_SELECTED;
    const int selected = select(port, selectInfo, kSdtFlag);
    if (selected != kSdtOk) {
        m_readerSilent = selected != kSdtNotSelected;
        return QRV_READ_NOT_SELECTED;
    }
    const auto read = m_binding.readBaseFPMsg();
    if (read == nullptr || read(port, text, &textLength, photo, &photoLength, fingerprint,
                                &fingerprintLength, kSdtFlag) != kSdtOk)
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
