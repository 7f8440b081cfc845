// One port of the driver: its device, the command/answer exchange with deadlines, and the
// reopening of a device that went away. Not locked: the caller holds the port's lock.
#ifndef MODULEDRIVER_MODULE_LINK_H
#define MODULEDRIVER_MODULE_LINK_H

#include "Frame.h"
#include "PortTable.h"
#include "Transport.h"

#include <chrono>
#include <memory>
#include <vector>

namespace moduledriver {

class ModuleLink {
public:
    ModuleLink(PortSpec entry, std::unique_ptr<Transport> transport);

    const PortSpec &entry() const { return m_entry; }

    // Opens the device and asks for the module's status within `deadline` (plus the
    // bytes' time on a slow line). 144 when it answered so; else the module's SW3 or a
    // driver code, and the device is closed again.
    int open(std::chrono::milliseconds deadline);
    void close();
    bool isOpen() const { return m_open; }

    // Sends one command and waits for its answer until `timeout` (plus the bytes' time).
    // 0 with `answer` set (valid until the next exchange), or a driver code (SDTM_*).
    // A device that went away is closed and opened again on the next exchange.
    int exchange(cmd::Code code, std::chrono::milliseconds timeout, Answer &answer,
                 std::size_t expectedAnswer = 16);

private:
    int openDevice();
    int fail(IoResult result);
    std::chrono::microseconds lineTime(std::size_t bytes) const;

    PortSpec m_entry;
    std::unique_ptr<Transport> m_transport;
    FrameReceiver m_receiver{kAnswerLengthMin, kAnswerLengthMax};
    std::vector<std::uint8_t> m_body;
    bool m_open = false;
};

} // namespace moduledriver

#endif
