// A card security module on a serial line (a USB serial adapter, a built-in UART, a pty).
#ifndef MODULEDRIVER_SERIAL_TRANSPORT_H
#define MODULEDRIVER_SERIAL_TRANSPORT_H

#include "Transport.h"

#include <memory>
#include <string>

namespace moduledriver {

// What the last failed open() ran into, for the messages of SDT_OpenPort and
// readerdesk-reader.
enum class OpenFailure { None, Missing, Permission, Busy, NotSerial, Other };

class SerialTransport : public Transport {
public:
    // `baud`: one of 9600, 19200, 38400, 57600, 115200 (the module's default).
    SerialTransport(std::string path, int baud = 115200);
    ~SerialTransport() override;

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_fd >= 0; }
    IoResult write(FramePart part, const std::uint8_t *data, std::size_t size,
                   Clock::time_point deadline) override;
    IoResult read(FramePart part, std::uint8_t *data, std::size_t capacity, std::size_t &got,
                  Clock::time_point deadline) override;
    void discardInput() override;
    std::string describe() const override { return m_path; }

    OpenFailure lastFailure() const { return m_failure; }
    static bool validBaud(int baud);

private:
    IoResult waitFor(short events, Clock::time_point deadline);
    std::string m_path;
    int m_baud;
    int m_fd = -1;
    OpenFailure m_failure = OpenFailure::None;
};

} // namespace moduledriver

#endif
