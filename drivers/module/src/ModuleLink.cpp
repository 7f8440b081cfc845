#include "ModuleLink.h"

#include "SdtModuleDriver.h"
#include "SerialTransport.h"
#include "UsbTransport.h"

#include <thread>

namespace moduledriver {

namespace {
// An answer's status as the module protocol has it: SW1 SW2 00 00, and an SW3 that cannot be
// taken for one of the driver's own codes (1..SDTM_FILE_FAILED).
bool plainStatus(const Answer &answer) {
    return answer.sw1 == 0 && answer.sw2 == 0 && (answer.sw3 == 0 || answer.sw3 > SDTM_FILE_FAILED);
}
} // namespace

ModuleLink::ModuleLink(PortSpec entry, std::unique_ptr<Transport> transport)
    : m_entry(std::move(entry)), m_transport(std::move(transport)) {}

std::chrono::microseconds ModuleLink::lineTime(std::size_t bytes) const {
    if (m_entry.kind != PortSpec::Kind::Serial)
        return {};
    // 10 bit times a byte (start, 8 data, stop).
    return std::chrono::microseconds(static_cast<long long>(bytes) * 10 * 1000000 / m_entry.baud);
}

int ModuleLink::openDevice() {
    if (m_transport->isOpen())
        return 0;
    if (m_transport->open())
        return 0;
    if (auto *serial = dynamic_cast<SerialTransport *>(m_transport.get())) {
        switch (serial->lastFailure()) {
        case OpenFailure::Permission:
            return SDTM_PERMISSION;
        case OpenFailure::Busy:
            return SDTM_BUSY;
        case OpenFailure::Other:
            return SDTM_IO_ERROR;
        default:
            return SDTM_NO_DEVICE;
        }
    }
    const std::vector<UsbModuleInfo> modules = listUsbModules();
    if (m_entry.usbOrdinal >= 0 && static_cast<std::size_t>(m_entry.usbOrdinal) < modules.size() &&
        !modules[static_cast<std::size_t>(m_entry.usbOrdinal)].accessible)
        return SDTM_PERMISSION;
    return SDTM_NO_DEVICE;
}

int ModuleLink::open(std::chrono::milliseconds deadline) {
    m_open = false;
    if (const int failed = openDevice())
        return failed;
    Answer answer;
    const int failed = exchange(cmd::kStatus, deadline, answer);
    if (failed) {
        m_transport->close();
        return failed;
    }
    if (answer.sw3 != sw3::kSuccess) {
        m_transport->close();
        return answer.sw3;
    }
    m_open = true;
    return SDTM_OK;
}

void ModuleLink::close() {
    m_open = false;
    m_transport->close();
}

int ModuleLink::fail(IoResult result) {
    switch (result) {
    case IoResult::Ok:
        return 0;
    case IoResult::Timeout:
        return SDTM_TIMEOUT;
    case IoResult::Gone:
        m_transport->close();
        return SDTM_GONE;
    case IoResult::Error:
        break;
    }
    // Whatever went wrong, a fresh open on the next command is the best chance.
    m_transport->close();
    return SDTM_IO_ERROR;
}

int ModuleLink::exchange(cmd::Code code, std::chrono::milliseconds timeout, Answer &answer,
                         std::size_t expectedAnswer) {
    if (const int failed = openDevice())
        return failed;
    const std::vector<std::uint8_t> frame = encodeCommand(code);
    const Clock::time_point deadline =
        Clock::now() + timeout + lineTime(frame.size() + kHeadSize + expectedAnswer);

    // Whatever came late for an earlier command is not the answer to this one.
    m_transport->discardInput();
    m_receiver.reset();
    IoResult r = m_transport->write(FramePart::Head, frame.data(), kHeadSize, deadline);
    if (r == IoResult::Ok)
        r = m_transport->write(FramePart::Body, frame.data() + kHeadSize, frame.size() - kHeadSize,
                               deadline);
    if (r != IoResult::Ok)
        return fail(r);

    const bool stream = m_entry.kind == PortSpec::Kind::Serial;
    std::uint8_t buffer[kAnswerLengthMax + kHeadSize];
    static_assert(sizeof buffer >= kHuntPiece, "a hunting read fits the buffer");
    for (;;) {
        // A line that keeps sending (noise without a preamble, an endless frame) never lets
        // a read wait: the deadline is looked at between reads too.
        if (Clock::now() >= deadline)
            return SDTM_TIMEOUT;
        const bool body = m_receiver.inBody();
        const std::size_t capacity = nextReadSize(m_receiver, stream);
        std::size_t got = 0;
        r = m_transport->read(body ? FramePart::Body : FramePart::Head, buffer, capacity, got,
                              deadline);
        if (r != IoResult::Ok)
            return fail(r);
        // Part of a long block: the rest cannot come faster than the line carries it, so one
        // sleep for its time on the line replaces a wake-up per piece the adapter delivers
        // (most of the processor time of a read), and is late only when the module pauses.
        if (body && got < capacity && stream) {
            const Clock::duration rest = lineTime(capacity - got);
            if (rest > std::chrono::milliseconds(1) && deadline - Clock::now() > rest)
                std::this_thread::sleep_for(rest);
        }
        std::size_t offset = 0;
        while (offset < got) {
            std::size_t used = 0;
            const FrameReceiver::Event event = m_receiver.feed(buffer + offset, got - offset, used);
            offset += used;
            if (event == FrameReceiver::Event::None)
                continue;
            if (event != FrameReceiver::Event::Frame) {
                m_transport->answerRefused();
                return SDTM_BAD_FRAME;
            }
            m_body = m_receiver.body();
            if (!splitAnswer(m_body, answer) || !plainStatus(answer))
                return SDTM_BAD_FRAME;
            return 0;
        }
    }
}

} // namespace moduledriver
