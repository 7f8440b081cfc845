// Arbitrary byte streams into the module driver's frame receiver, as a broken or hostile
// module (or line) could send them, read as the link reads them: each read asks for
// nextReadSize() bytes (a serial line's byte stream, or a USB module's endpoints) and gets
// at most what the line delivers at once, which the first byte picks. Every frame found is
// taken apart into card blocks and copied into buffers of exactly the card's sizes. The
// host's commands go through a command receiver in pieces of that size too.
#include "Frame.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace moduledriver;

namespace {

std::uint8_t text[kTextMax], photo[kPhotoMax], fingerprint[kFingerprintMax];

void takeApart(const FrameReceiver &receiver) {
    Answer answer;
    if (!splitAnswer(receiver.body(), answer))
        return;
    for (bool withFingerprint : {false, true}) {
        CardBlocks blocks;
        if (!splitCardBlocks(answer, withFingerprint, blocks))
            continue;
        std::memcpy(text, blocks.text, blocks.textSize);
        std::memcpy(photo, blocks.photo, blocks.photoSize);
        if (withFingerprint)
            std::memcpy(fingerprint, blocks.fingerprint, blocks.fingerprintSize);
    }
}

// Feeds `n` bytes; every call must make progress, or the driver could hang on a line.
void feedAll(FrameReceiver &receiver, const std::uint8_t *data, std::size_t n, bool answers) {
    std::size_t offset = 0;
    while (offset < n) {
        std::size_t used = 0;
        const FrameReceiver::Event event = receiver.feed(data + offset, n - offset, used);
        if (used == 0 && event == FrameReceiver::Event::None)
            __builtin_trap();
        offset += used;
        if (answers && event == FrameReceiver::Event::Frame)
            takeApart(receiver);
    }
}

// The link's reads over the whole stream: what it asks for, what the line gives.
void readAsTheLink(const std::uint8_t *data, std::size_t size, std::size_t burst, bool stream) {
    FrameReceiver answers(kAnswerLengthMin, kAnswerLengthMax);
    for (std::size_t at = 0; at < size;) {
        const std::size_t capacity = nextReadSize(answers, stream);
        if (capacity == 0 || capacity > kAnswerLengthMax + kHeadSize)
            __builtin_trap(); // a read of nothing never ends; beyond the link's buffer overruns
        const bool hunting = answers.hunting();
        const std::size_t got = std::min({capacity, burst, size - at});
        // A line that sends no preamble is read in large pieces, so that the link gets to
        // look at its deadline between reads rather than spend it on seven-byte reads.
        if (stream && hunting && got < std::min({kHuntPiece, burst, size - at}))
            __builtin_trap();
        feedAll(answers, data + at, got, true);
        at += got;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    // 1..64, or larger bursts up to 1 KiB as a fast line delivers them.
    const std::size_t burst = data[0] & 0x40 ? 1 + (data[0] & 0x3F) * 16u : 1 + (data[0] & 0x3F);
    ++data;
    --size;
    readAsTheLink(data, size, burst, true);
    readAsTheLink(data, size, burst, false);
    FrameReceiver commands(kCommandLengthMin, kCommandLengthMax);
    for (std::size_t at = 0; at < size; at += burst)
        feedAll(commands, data + at, std::min(burst, size - at), false);
    return 0;
}
