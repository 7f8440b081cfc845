#include "Frame.h"

#include <algorithm>
#include <cstring>

namespace moduledriver {

std::uint8_t checksum(const std::uint8_t *data, std::size_t size) {
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < size; ++i)
        x ^= data[i];
    return x;
}

std::vector<std::uint8_t> encodeFrame(const std::uint8_t *body, std::size_t size) {
    const std::size_t length = size + 1;
    std::vector<std::uint8_t> frame(kPreamble, kPreamble + kPreambleSize);
    frame.reserve(kHeadSize + length);
    frame.push_back(static_cast<std::uint8_t>(length >> 8));
    frame.push_back(static_cast<std::uint8_t>(length));
    if (size)
        frame.insert(frame.end(), body, body + size);
    frame.push_back(checksum(frame.data() + kPreambleSize, frame.size() - kPreambleSize));
    return frame;
}

std::vector<std::uint8_t> encodeCommand(cmd::Code code, const std::uint8_t *data,
                                        std::size_t size) {
    std::vector<std::uint8_t> body{code.cmd, code.para};
    if (size)
        body.insert(body.end(), data, data + size);
    return encodeFrame(body.data(), body.size());
}

std::vector<std::uint8_t> encodeAnswer(std::uint8_t sw3, const std::uint8_t *data,
                                       std::size_t size) {
    std::vector<std::uint8_t> body{0x00, 0x00, sw3};
    if (size)
        body.insert(body.end(), data, data + size);
    return encodeFrame(body.data(), body.size());
}

FrameReceiver::FrameReceiver(std::size_t minLength, std::size_t maxLength)
    : m_minLength(std::max<std::size_t>(minLength, 1)), m_maxLength(maxLength) {
    m_body.reserve(m_maxLength);
}

void FrameReceiver::reset() {
    m_state = State::Hunt;
    m_matched = 0;
    m_length = 0;
    m_skipped = 0;
    m_body.clear();
}

std::size_t FrameReceiver::wanted() const {
    switch (m_state) {
    case State::Hunt:
        return 0;
    case State::LengthHigh:
        return 2;
    case State::LengthLow:
        return 1;
    case State::Body:
        return m_length - m_body.size();
    }
    return 0;
}

std::size_t FrameReceiver::headWanted() const {
    switch (m_state) {
    case State::Hunt:
        return kHeadSize - m_matched;
    case State::LengthHigh:
        return 2;
    case State::LengthLow:
        return 1;
    case State::Body:
        return 0;
    }
    return 0;
}

std::size_t nextReadSize(const FrameReceiver &receiver, bool byteStream) {
    if (receiver.inBody())
        return receiver.wanted();
    if (byteStream && receiver.hunting())
        return std::max(kHuntPiece, receiver.headWanted());
    return receiver.headWanted();
}

namespace {

// After `matched` preamble bytes and then `byte`: how many preamble bytes the stream now
// ends with. Garbage such as AA AA AA AA 96 69 still ends in a whole preamble.
std::size_t advance(std::size_t matched, std::uint8_t byte) {
    std::uint8_t seen[kPreambleSize];
    std::memcpy(seen, kPreamble, matched);
    seen[matched] = byte;
    for (std::size_t k = matched + 1; k > 0; --k)
        if (std::memcmp(seen + matched + 1 - k, kPreamble, k) == 0)
            return k;
    return 0;
}

} // namespace

FrameReceiver::Event FrameReceiver::feed(const std::uint8_t *data, std::size_t size,
                                         std::size_t &used) {
    used = 0;
    while (used < size) {
        const std::uint8_t byte = data[used++];
        switch (m_state) {
        case State::Hunt: {
            const std::size_t matched = advance(m_matched, byte);
            // Bytes that fell out of a partial match were garbage too.
            m_skipped += m_matched + 1 - matched;
            m_matched = matched;
            if (m_matched == kPreambleSize) {
                m_matched = 0;
                m_state = State::LengthHigh;
            }
            break;
        }
        case State::LengthHigh:
            m_lengthHigh = byte;
            m_state = State::LengthLow;
            break;
        case State::LengthLow:
            m_length = (std::size_t{m_lengthHigh} << 8) | byte;
            if (m_length < m_minLength || m_length > m_maxLength) {
                m_state = State::Hunt;
                return Event::BadLength;
            }
            m_body.clear();
            m_state = State::Body;
            break;
        case State::Body:
            m_body.push_back(byte);
            if (m_body.size() == m_length) {
                m_state = State::Hunt;
                std::uint8_t x = static_cast<std::uint8_t>(m_lengthHigh ^ (m_length & 0xFF));
                x ^= checksum(m_body.data(), m_body.size() - 1);
                const bool good = x == m_body.back();
                m_body.pop_back();
                return good ? Event::Frame : Event::BadChecksum;
            }
            break;
        }
    }
    return Event::None;
}

bool splitAnswer(const std::vector<std::uint8_t> &body, Answer &answer) {
    if (body.size() < 3)
        return false;
    answer.sw1 = body[0];
    answer.sw2 = body[1];
    answer.sw3 = body[2];
    answer.data = body.data() + 3;
    answer.size = body.size() - 3;
    return true;
}

bool splitCardBlocks(const Answer &answer, bool withFingerprint, CardBlocks &blocks) {
    const std::size_t lengths = withFingerprint ? 6 : 4;
    if (answer.size < lengths)
        return false;
    const std::uint8_t *p = answer.data;
    blocks.textSize = (std::size_t{p[0]} << 8) | p[1];
    blocks.photoSize = (std::size_t{p[2]} << 8) | p[3];
    blocks.fingerprintSize = withFingerprint ? (std::size_t{p[4]} << 8) | p[5] : 0;
    if (blocks.textSize > kTextMax || blocks.photoSize > kPhotoMax ||
        blocks.fingerprintSize > kFingerprintMax)
        return false;
    if (lengths + blocks.textSize + blocks.photoSize + blocks.fingerprintSize != answer.size)
        return false;
    blocks.text = p + lengths;
    blocks.photo = blocks.text + blocks.textSize;
    blocks.fingerprint = withFingerprint ? blocks.photo + blocks.photoSize : nullptr;
    return true;
}

} // namespace moduledriver
