// Arbitrary byte streams into the module driver's frame receiver, as a broken or hostile
// module (or line) could send them: the first byte picks the piece size, every frame found
// is taken apart into card blocks and copied into buffers of exactly the card's sizes.
#include "Frame.h"

#include <cstdint>
#include <cstring>

using namespace moduledriver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    ++data;
    --size;
    FrameReceiver answers(kAnswerLengthMin, kAnswerLengthMax);
    FrameReceiver commands(kCommandLengthMin, kCommandLengthMax);
    static std::uint8_t text[kTextMax], photo[kPhotoMax], fingerprint[kFingerprintMax];
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = size - at < piece ? size - at : piece;
        for (FrameReceiver *receiver : {&answers, &commands}) {
            std::size_t offset = 0;
            while (offset < n) {
                std::size_t used = 0;
                const FrameReceiver::Event event =
                    receiver->feed(data + at + offset, n - offset, used);
                if (used == 0 && event == FrameReceiver::Event::None)
                    __builtin_trap(); // no progress: a receiver that could hang the driver
                offset += used;
                if (event != FrameReceiver::Event::Frame || receiver != &answers)
                    continue;
                Answer answer;
                if (!splitAnswer(receiver->body(), answer))
                    continue;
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
        }
    }
    return 0;
}
