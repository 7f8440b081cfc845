// A card security module on a serial line (a USB serial adapter, a built-in UART, a pty).
#ifndef MODULEDRIVER_SERIAL_TRANSPORT_H
#define MODULEDRIVER_SERIAL_TRANSPORT_H

#include "Transport.h"

#include <memory>
#include <string>
#include <termios.h>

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
    // For OpenFailure::NotSerial: what the path is instead ("a FIFO", "a terminal in use").
    const std::string &notSerialBecause() const { return m_notSerial; }
    static bool validBaud(int baud);

private:
    IoResult waitFor(short events, Clock::time_point deadline);
    bool refuse(int fd, OpenFailure failure, const char *why = "");
    std::string m_path;
    int m_baud;
    int m_fd = -1;
    OpenFailure m_failure = OpenFailure::None;
    std::string m_notSerial;
    termios m_saved{}; // the line's settings before we opened it, put back at close()
};

} // namespace moduledriver

#endif
