#include "ReaderDevice.h"

#include "StateDir.h"
#include "VirtualReader.h"

#include <sdtapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Manage information the reader hands back with a found or selected card.
constexpr unsigned char kFindInfo[SDT_FIND_INFO_SIZE] = {0x00, 0x00, 0x00, 0x00};
constexpr unsigned char kSelectInfo[SDT_SELECT_INFO_SIZE] = {0x56, 0x52, 0x44, 0x52,
                                                             0x00, 0x00, 0x00, 0x01};
constexpr char kSamId[] = "05.01-20260101-0000001001-0000000001";
static_assert(sizeof kSamId <= SDT_SAM_ID_SIZE, "the module number fits the caller's buffer");
// The call log at its longest: the limit and one more line, which is far shorter than this.
constexpr std::size_t kLogRoom = VREADER_CALL_LOG_LIMIT + 1024;

// Replaces whatever the file held. A path that cannot be opened leaves the stream failed, the
// write then does nothing and the result is false; a length of 0 leaves an empty file.
bool writeFile(const char *path, const unsigned char *data, int length) {
    if (path == nullptr)
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), length);
    return static_cast<bool>(out);
}

} // namespace

ReaderDevice::ReaderDevice() {
    // The call log's whole room, taken and touched once: a reader polled all day keeps the
    // latest lines in it, and its memory stays what it was at the first call.
    m_log.assign(kLogRoom, ' ');
    // Empties the text but keeps the room, so that later appends need no new allocation.
    m_log.clear();
    m_watch.attach(statedir::fromEnvironment());
}

// Built at the first call, which is also when the environment is asked for the state directory;
// the language makes that first construction thread-safe.
ReaderDevice &ReaderDevice::instance() {
    static ReaderDevice device;
    return device;
}

template <typename Body>
int ReaderDevice::call(const char *entry, int port, Body body) {
    // Called with the lock held.
    const auto forced = m_forced.find(entry);
    // A forced result skips the body and with it every state change: with SDT_OpenPort forced to
    // 144 on a closed reader, m_openPort stays 0 and a following find on 1001 still fails.
    const int result = forced != m_forced.end() ? forced->second : body();
    ++m_callCounts[entry];
    m_log += entry;
    m_log += '(' + std::to_string(port) + ") = " + std::to_string(result) + '\n';
    if (m_log.size() > VREADER_CALL_LOG_LIMIT) {
        // A reader polled all day would otherwise grow without end: drop the oldest whole
        // lines, down to half the limit, so the trimming is rare.
        const size_t cut = m_log.find('\n', m_log.size() - VREADER_CALL_LOG_LIMIT / 2 - 1);
        // The log ends in a newline, so the search always finds one. At 65540 bytes it starts at
        // 32771; a newline at 32790 means 32791 bytes go and 32749 stay, beginning with a whole
        // line.
        m_log.erase(0, cut + 1);
    }
    return result;
}

void ReaderDevice::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without this the next find could bring in a card from the directory after the reset.
    m_watch.detach();
    resetLocked();
}

void ReaderDevice::attachStateDir(const char *dir) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_watch.attach(dir != nullptr ? dir : statedir::fromEnvironment());
    // The watch otherwise hears of an open port from openPort alone, so a directory attached later
    // must be told here.
    if (m_openPort != 0)
        m_watch.portOpened();
}

void ReaderDevice::followStateDirLocked() {
    const ReaderStateWatch::Change change = m_watch.poll();
    if (change.kind == ReaderStateWatch::Change::Place) {
        const unsigned char *p = change.card.data();
        // The watch refuses cards under 1280 bytes, so the fingerprint length cannot be negative:
        // a card of 1300 bytes gives 1300 - 256 - 1024 = 20.
        placeLocked(p, p + kTextSize, p + kTextSize + kPhotoSize,
                    static_cast<int>(change.card.size()) - kTextSize - kPhotoSize);
    } else if (change.kind == ReaderStateWatch::Change::Lift) {
        liftLocked();
    }
}

// Leaves m_watch alone; reset() detaches it first. A new field that a test can change needs its
// starting value restored here too.
void ReaderDevice::resetLocked() {
    m_attachedPort = kDefaultPort;
    m_openPort = 0;
    m_placed = m_found = m_selected = m_consumed = false;
    m_card = Card{};
    m_forced.clear();
    m_fpLengthOverridden = false;
    m_fpLengthOverride = 0;
    m_readDelayMs = 0;
    m_readReturnMonotonicNs = m_readReturnThreadCpuNs = 0;
    m_stampProcessorClock = false;
    m_callCounts.clear();
    m_log.clear();
}

void ReaderDevice::setPort(int port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Setting the same port again keeps it open. The card stays placed in either case.
    if (port != m_attachedPort)
        m_openPort = 0; // the reader went away from the open port
    m_attachedPort = port;
}

int ReaderDevice::placeCard(const unsigned char *text, const unsigned char *photo,
                            const unsigned char *fingerprint, int fingerprintLength) {
    // Checked before the lock and before the detach, so a refused call changes nothing: the
    // earlier card and the watch both stay.
    if (text == nullptr || photo == nullptr || fingerprintLength < 0 ||
        fingerprintLength > kFingerprintMax || (fingerprint == nullptr && fingerprintLength > 0))
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_watch.detach();
    placeLocked(text, photo, fingerprint, fingerprintLength);
    return 0;
}

void ReaderDevice::placeLocked(const unsigned char *text, const unsigned char *photo,
                               const unsigned char *fingerprint, int fingerprintLength) {
    // Starts from a zeroed card, so a shorter fingerprint leaves no bytes of the previous one
    // behind.
    m_card = Card{};
    std::copy_n(text, kTextSize, m_card.text.begin());
    std::copy_n(photo, kPhotoSize, m_card.photo.begin());
    if (fingerprintLength > 0)
        std::copy_n(fingerprint, fingerprintLength, m_card.fingerprint.begin());
    m_card.fingerprintLength = fingerprintLength;
    m_placed = true;
    // Clearing m_consumed is what lets the card be found again; placing the same bytes twice
    // counts as two placements.
    m_found = m_selected = m_consumed = false;
}

// Takes no lock itself: the file is read unlocked, and placeCard then locks. Locking here as well
// would deadlock.
int ReaderDevice::placeCardFile(const char *path) {
    if (path == nullptr)
        return -1;
    // A regular file no larger than a card: never a FIFO or device read without end.
    std::string bytes;
    if (!statedir::readFile(path, bytes,
                            static_cast<std::size_t>(kTextSize + kPhotoSize + kFingerprintMax)))
        return -1;
    const int size = static_cast<int>(bytes.size());
    if (size < kTextSize + kPhotoSize || size > kTextSize + kPhotoSize + kFingerprintMax)
        return -1;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    return placeCard(p, p + kTextSize, p + kTextSize + kPhotoSize, size - kTextSize - kPhotoSize);
}

void ReaderDevice::liftCard() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_watch.detach();
    liftLocked();
}

// The bytes in m_card stay, but with m_placed false no entry hands them out.
void ReaderDevice::liftLocked() {
    m_placed = m_found = m_selected = m_consumed = false;
}

void ReaderDevice::forceResult(const char *entry, int result) {
    // The map key is a std::string, which must not be built from a null pointer.
    if (entry == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_forced[entry] = result;
}

void ReaderDevice::clearForced(const char *entry) {
    if (entry == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_forced.erase(entry);
}

void ReaderDevice::overrideFingerprintLength(int length) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A flag of its own is needed because every int, 0 and -1 included, is a valid override.
    m_fpLengthOverridden = true;
    m_fpLengthOverride = length;
}

void ReaderDevice::clearFingerprintLengthOverride() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fpLengthOverridden = false;
}

void ReaderDevice::setReadDelayMs(int ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A negative delay counts as none. The reads in this class do not wait; the number is kept for
    // a caller to fetch with readDelayMs().
    m_readDelayMs = std::max(ms, 0);
}

int ReaderDevice::readDelayMs() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readDelayMs;
}

void ReaderDevice::lastReadReturn(long long *monotonicNs, long long *threadCpuNs) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (monotonicNs != nullptr)
        *monotonicNs = m_readReturnMonotonicNs;
    if (threadCpuNs != nullptr)
        *threadCpuNs = m_readReturnThreadCpuNs;
}

// Switching this off keeps the last processor stamp, so later reads renew the monotonic value
// alone.
void ReaderDevice::stampProcessorClock(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stampProcessorClock = on;
}

void ReaderDevice::stampReadReturnLocked() {
    // steady_clock is CLOCK_MONOTONIC on Linux: comparable with the caller's own clock.
    m_readReturnMonotonicNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
#if defined(CLOCK_THREAD_CPUTIME_ID)
    if (!m_stampProcessorClock)
        return;
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    // This clock counts one thread's own time, so compare it only with readings from the thread
    // that made the read. 2 s and 5 ns become 2000000005.
    m_readReturnThreadCpuNs = cpu.tv_sec * 1000000000LL + cpu.tv_nsec;
#endif
}

int ReaderDevice::callCount(const char *entry) const {
    if (entry == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looks up with find, as operator[] would add an entry and is not available on a const map.
    const auto it = m_callCounts.find(entry);
    return it == m_callCounts.end() ? 0 : it->second;
}

int ReaderDevice::callLog(char *buffer, int capacity) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int length = static_cast<int>(m_log.size());
    if (buffer != nullptr && capacity > 0) {
        // One byte is kept for the zero. With the log "SDT_OpenPort(1001) = 144" and its newline,
        // a capacity of 10 gets the first 9 characters and the result is 25, so the caller can
        // tell that the text was cut.
        const int n = std::min(length, capacity - 1);
        std::memcpy(buffer, m_log.data(), static_cast<size_t>(n));
        buffer[n] = '\0';
    }
    return length;
}

int ReaderDevice::openPort(int port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return call("SDT_OpenPort", port, [&] {
        // The test for 0 comes first because a detached reader must refuse even port 0.
        if (m_attachedPort == 0 || port != m_attachedPort)
            return static_cast<int>(SDT_PORT_FAILED);
        m_openPort = port; // opening an open port again is fine
        m_watch.portOpened();
        return static_cast<int>(SDT_OK);
    });
}

int ReaderDevice::closePort(int port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return call("SDT_ClosePort", port, [&] {
        if (!portReady(port))
            return static_cast<int>(SDT_PORT_FAILED);
        m_openPort = 0;
        // The card has to be found and selected anew after reopening. m_consumed stays, so closing
        // and opening the port does not make a read card findable again.
        m_found = m_selected = false;
        m_watch.portClosed();
        return static_cast<int>(SDT_OK);
    });
}

int ReaderDevice::findCard(int port, unsigned char *manageInfo) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Done outside call(), so a placement is picked up even when the find is forced or the port is
    // closed.
    followStateDirLocked();
    return call("SDT_StartFindIDCard", port, [&] {
        if (!portReady(port))
            return static_cast<int>(SDT_PORT_FAILED);
        // Until the card is read, repeated finds keep succeeding.
        if (!m_placed || m_consumed)
            return static_cast<int>(SDT_NO_CARD);
        m_found = true;
        // A new find voids an earlier selection, so select must be called again before a read.
        m_selected = false;
        if (manageInfo != nullptr)
            std::memcpy(manageInfo, kFindInfo, sizeof kFindInfo);
        return static_cast<int>(SDT_FOUND);
    });
}

int ReaderDevice::selectCard(int port, unsigned char *manageInfo) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return call("SDT_SelectIDCard", port, [&] {
        if (!portReady(port))
            return static_cast<int>(SDT_PORT_FAILED);
        // Being placed is not enough: a find must have come first, and a read or a new placement
        // clears m_found.
        if (!m_placed || !m_found)
            return static_cast<int>(SDT_SELECT_FAILED);
        m_selected = true;
        if (manageInfo != nullptr)
            std::memcpy(manageInfo, kSelectInfo, sizeof kSelectInfo);
        return static_cast<int>(SDT_OK);
    });
}

// Affects the reported number alone; the copies and files use the card's own length.
int ReaderDevice::reportedFingerprintLength() const {
    return m_fpLengthOverridden ? m_fpLengthOverride : m_card.fingerprintLength;
}

// Each output pointer may be null and is then skipped. The caller's buffers need 256 bytes for
// text, 1024 for the photo and up to 1024 for the fingerprint, as no capacity is passed in.
int ReaderDevice::readCard(const char *entry, int port, unsigned char *text, int *textLength,
                           unsigned char *photo, int *photoLength, unsigned char *fingerprint,
                           int *fingerprintLength) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return call(entry, port, [&] {
        if (!portReady(port))
            return static_cast<int>(SDT_PORT_FAILED);
        if (!m_placed || !m_selected)
            return static_cast<int>(SDT_READ_FAILED);
        if (text != nullptr)
            std::copy(m_card.text.begin(), m_card.text.end(), text);
        if (textLength != nullptr)
            *textLength = kTextSize;
        if (photo != nullptr)
            std::copy(m_card.photo.begin(), m_card.photo.end(), photo);
        if (photoLength != nullptr)
            *photoLength = kPhotoSize;
        // Uses the card's real length, never the override, which could be negative or larger than
        // the array.
        if (fingerprint != nullptr)
            std::copy_n(m_card.fingerprint.begin(), m_card.fingerprintLength, fingerprint);
        if (fingerprintLength != nullptr)
            *fingerprintLength = reportedFingerprintLength();
        // From here find reports no card, and a second read fails because the selection is gone
        // too.
        m_consumed = true;
        m_found = m_selected = false;
        m_watch.cardTaken();
        // Stamped last, after the copies and the note to the state directory, so that their time
        // is not counted as the caller's.
        stampReadReturnLocked();
        return static_cast<int>(SDT_OK);
    });
}

int ReaderDevice::readCardToFiles(const char *entry, int port, const char *textFile,
                                  int *textLength, const char *photoFile, int *photoLength,
                                  const char *fingerprintFile, int *fingerprintLength) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return call(entry, port, [&] {
        if (!portReady(port))
            return static_cast<int>(SDT_PORT_FAILED);
        if (!m_placed || !m_selected)
            return static_cast<int>(SDT_READ_FAILED);
        // The && stops at the first failure, so the photo is not written when the text failed.
        // Text and photo paths are required: writeFile returns false for null.
        bool written = writeFile(textFile, m_card.text.data(), kTextSize) &&
                       writeFile(photoFile, m_card.photo.data(), kPhotoSize);
        // A null path means a call without fingerprint data and is no failure.
        if (fingerprintFile != nullptr)
            written = written && writeFile(fingerprintFile, m_card.fingerprint.data(),
                                           m_card.fingerprintLength);
        // Leaves before the card is consumed: it stays selected, so the read can be tried again,
        // and the length outputs are untouched.
        if (!written)
            return static_cast<int>(SDT_FILE_FAILED);
        if (textLength != nullptr)
            *textLength = kTextSize;
        if (photoLength != nullptr)
            *photoLength = kPhotoSize;
        if (fingerprintLength != nullptr)
            *fingerprintLength = reportedFingerprintLength();
        m_consumed = true;
        m_found = m_selected = false;
        m_watch.cardTaken();
        stampReadReturnLocked();
        return static_cast<int>(SDT_OK);
    });
}

int ReaderDevice::samId(int port, char *samId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return call("SDT_GetSAMIDToStr", port, [&] {
        if (!portReady(port))
            return static_cast<int>(SDT_PORT_FAILED);
        if (samId != nullptr)
            std::memcpy(samId, kSamId, sizeof kSamId);
        return static_cast<int>(SDT_OK);
    });
}

int ReaderDevice::resetSam(int port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return call("SDT_ResetSAM", port,
                [&] { return portReady(port) ? int{SDT_OK} : int{SDT_PORT_FAILED}; });
}

int ReaderDevice::newAppMessage(int port, unsigned char * /*message*/, int *messageLength) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return call("SDT_ReadNewAppMsg", port, [&] {
        if (!portReady(port))
            return static_cast<int>(SDT_PORT_FAILED);
        // Has to come between select and read, since a successful read clears m_selected. It does
        // not consume the card itself.
        if (!m_placed || !m_selected)
            return static_cast<int>(SDT_READ_FAILED);
        // Virtual cards never carry a later address.
        if (messageLength != nullptr)
            *messageLength = 0;
        return static_cast<int>(SDT_NO_NEW_MESSAGE);
    });
}
