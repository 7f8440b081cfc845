// One link to a card security module: a serial line or a USB module. The frame logic above
// it (preamble, length, checksum, resynchronisation) is the same for both; only where the
// bytes go differs, so every call says which part of a frame it carries.
#ifndef MODULEDRIVER_TRANSPORT_H
#define MODULEDRIVER_TRANSPORT_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace moduledriver {

using Clock = std::chrono::steady_clock;

enum class IoResult {
    Ok,
    Timeout, // the deadline passed before anything (or enough) moved
    Gone,    // the device went away (unplugged, hung up); reopen before the next command
    Error    // anything else the operating system refused
};

// Which part of a frame a call carries. A serial line carries both on one byte stream; a USB
// module takes the preamble and length on one bulk endpoint and the rest on another, and
// answers the same way (OUT 0x02 / 0x06, IN 0x81 / 0x85).
enum class FramePart { Head, Body };

class Transport {
public:
    virtual ~Transport() = default;

    // Opens (or reopens) the device; false when it is not there or cannot be opened. After an
    // IoResult::Gone the driver calls open() again on its next command, so a module that was
    // unplugged and plugged back in is found again without the caller's help.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Writes all `size` bytes of one part of a frame before `deadline`.
    virtual IoResult write(FramePart part, const std::uint8_t *data, std::size_t size,
                           Clock::time_point deadline) = 0;

    // Reads at least one and at most `capacity` bytes of one part of an answer before
    // `deadline`; `got` is how many arrived. Never blocks past the deadline, never busy-waits.
    virtual IoResult read(FramePart part, std::uint8_t *data, std::size_t capacity,
                          std::size_t &got, Clock::time_point deadline) = 0;

    // Drops whatever the device sent that nobody read (before a new command).
    virtual void discardInput() = 0;

    // The answer under way was refused (a bad length or checksum) before all of it may have
    // been read: what the device still holds of it must not pass for the next answer. A byte
    // stream flushed by every discardInput() needs nothing more.
    virtual void answerRefused() {}

    // For messages: "/dev/ttyUSB0", "usb 1-2" and the like. Never card data.
    virtual std::string describe() const = 0;
};

} // namespace moduledriver

#endif
