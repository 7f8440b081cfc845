// Frames of the card security module's serial protocol, both directions, without any I/O.
//
//   AA AA AA 96 69 | len (2 bytes, high first) | body ... | CHK
//
// Host to module the body is CMD Para Data; module to host it is SW1 SW2 SW3 Data. `len`
// counts the body and CHK; CHK is the XOR of every byte after the preamble before it (the
// two length bytes included).
#ifndef MODULEDRIVER_FRAME_H
#define MODULEDRIVER_FRAME_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace moduledriver {

constexpr std::uint8_t kPreamble[5] = {0xAA, 0xAA, 0xAA, 0x96, 0x69};
constexpr std::size_t kPreambleSize = sizeof kPreamble;
constexpr std::size_t kHeadSize = kPreambleSize + 2; // preamble and length

// Block sizes of a card as the module hands them out.
constexpr std::size_t kTextMax = 256;
constexpr std::size_t kPhotoMax = 1024;
constexpr std::size_t kFingerprintMax = 1024;
constexpr std::size_t kModuleNumberSize = 16;
constexpr std::size_t kNewAddressMax = 70;

// Length field bounds. An answer is at least SW1 SW2 SW3 CHK; the largest is a read with
// fingerprints: three block lengths and the three blocks at their largest.
constexpr std::size_t kAnswerLengthMin = 4;
constexpr std::size_t kAnswerLengthMax = 4 + 6 + kTextMax + kPhotoMax + kFingerprintMax;
// A command is at least CMD Para CHK; no command of the host carries much data.
constexpr std::size_t kCommandLengthMin = 3;
constexpr std::size_t kCommandLengthMax = 64;

namespace cmd {
// CMD and Para of every command the driver sends.
struct Code {
    std::uint8_t cmd, para;
};
constexpr Code kReset{0x10, 0xFF};
constexpr Code kStatus{0x11, 0xFF};
constexpr Code kModuleNumber{0x12, 0xFF};
constexpr Code kFindCard{0x20, 0x01};
constexpr Code kSelectCard{0x20, 0x02};
constexpr Code kReadBase{0x30, 0x01};
constexpr Code kReadBaseFingerprint{0x30, 0x10};
constexpr Code kReadNewAddress{0x30, 0x03};
// Serial speed: Para 0..4 for 115200, 57600, 38400, 19200, 9600.
constexpr std::uint8_t kSpeed = 0x60;
} // namespace cmd

// SW3 values the module answers with.
namespace sw3 {
constexpr std::uint8_t kSuccess = 0x90;
constexpr std::uint8_t kCardFound = 0x9F;
constexpr std::uint8_t kFindFailed = 0x80;
constexpr std::uint8_t kSelectFailed = 0x81;
constexpr std::uint8_t kReadFailed = 0x41;
constexpr std::uint8_t kChecksumError = 0x10;
constexpr std::uint8_t kLengthError = 0x11;
constexpr std::uint8_t kBadCommand = 0x21;
constexpr std::uint8_t kNoContent = 0x91;
} // namespace sw3

std::uint8_t checksum(const std::uint8_t *data, std::size_t size);

// A whole frame: preamble, length, body and CHK.
std::vector<std::uint8_t> encodeFrame(const std::uint8_t *body, std::size_t size);
std::vector<std::uint8_t> encodeCommand(cmd::Code code, const std::uint8_t *data = nullptr,
                                        std::size_t size = 0);
std::vector<std::uint8_t> encodeAnswer(std::uint8_t sw3, const std::uint8_t *data = nullptr,
                                       std::size_t size = 0);

// Takes a byte stream in pieces of any size and finds frames in it: skips anything before
// the preamble, refuses a length outside [minLength, maxLength] before waiting for the body
// (a bad frame, not a buffer to grow) and checks CHK. Never holds more than maxLength bytes.
class FrameReceiver {
public:
    enum class Event {
        None,        // every byte given was taken; no frame ended
        Frame,       // a frame is complete: body() holds it
        BadLength,   // a length outside the bounds; hunting for the next preamble
        BadChecksum, // a frame whose CHK is wrong; hunting for the next preamble
    };

    FrameReceiver(std::size_t minLength, std::size_t maxLength);

    // Takes bytes until a frame ends or is refused, or all `size` are taken; `used` is how
    // many were taken. The bytes after an event are for the next call.
    Event feed(const std::uint8_t *data, std::size_t size, std::size_t &used);

    // The last frame's body, without preamble, length and CHK (valid until the next feed).
    const std::vector<std::uint8_t> &body() const { return m_body; }
    // Bytes skipped while hunting for a preamble since the last reset.
    std::size_t skipped() const { return m_skipped; }
    // How many more bytes the frame under way needs (0 while hunting): the most worth reading.
    std::size_t wanted() const;
    // While the preamble or length is under way: how many head bytes may still come.
    std::size_t headWanted() const;
    bool inBody() const { return m_state == State::Body; }
    bool hunting() const { return m_state == State::Hunt; }
    // Forgets everything, as after a new command.
    void reset();

private:
    enum class State { Hunt, LengthHigh, LengthLow, Body };
    State m_state = State::Hunt;
    std::size_t m_matched = 0; // preamble bytes matched while hunting
    std::size_t m_length = 0;
    std::size_t m_minLength, m_maxLength;
    std::size_t m_skipped = 0;
    std::uint8_t m_lengthHigh = 0;
    std::vector<std::uint8_t> m_body; // body and CHK while receiving
};

// How many bytes a link asks its transport for next: what the frame under way still needs
// (its head, then its body). While hunting for a preamble on a byte stream, up to
// kHuntPiece: a line that sends bytes without a preamble costs one read per piece, not one
// per seven bytes (bytes read past an answer are dropped with the rest of the line's input
// before the next command). A USB module's head endpoint is read for the head alone.
constexpr std::size_t kHuntPiece = 512;
std::size_t nextReadSize(const FrameReceiver &receiver, bool byteStream);

// The parts of an answer body: SW1 SW2 SW3 and the data after them.
struct Answer {
    std::uint8_t sw1 = 0, sw2 = 0, sw3 = 0;
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
};
// False when the body is too short to be an answer.
bool splitAnswer(const std::vector<std::uint8_t> &body, Answer &answer);

// The blocks of a read answer: the lengths (two bytes each, high first) and the blocks after
// them, in order. False when the lengths are larger than a card's blocks or do not add up
// to the data: a bad frame.
struct CardBlocks {
    const std::uint8_t *text = nullptr, *photo = nullptr, *fingerprint = nullptr;
    std::size_t textSize = 0, photoSize = 0, fingerprintSize = 0;
};
bool splitCardBlocks(const Answer &answer, bool withFingerprint, CardBlocks &blocks);

} // namespace moduledriver

#endif
