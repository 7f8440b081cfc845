// Built when the driver has no USB support: no module is ever found on USB.
#include "UsbTransport.h"

namespace moduledriver {

// Meets the interface of UsbTransport.h without libusb: the list is empty, and the factory's
// transport refuses to open and answers reads and writes with Gone.
std::vector<UsbModuleInfo> listUsbModules() {
    return {};
}

namespace {

class NoUsbTransport : public Transport {
public:
    explicit NoUsbTransport(int ordinal) : m_ordinal(ordinal) {}
    bool open() override { return false; }
    void close() override {}
    bool isOpen() const override { return false; }
    IoResult write(FramePart, const std::uint8_t *, std::size_t, Clock::time_point) override {
        return IoResult::Gone;
    }
    IoResult read(FramePart, std::uint8_t *, std::size_t, std::size_t &got,
                  Clock::time_point) override {
        // Zeroed on failure too, as the other transport's read() does, so no caller sees a stale
        // count.
        got = 0;
        return IoResult::Gone;
    }
    void discardInput() override {}
    std::string describe() const override {
        // Ordinals count from 0 but are shown from 1: ordinal 0 reads "usb module 1".
        return "usb module " + std::to_string(m_ordinal + 1) + " (no USB support built)";
    }

private:
    int m_ordinal;
};

} // namespace

std::unique_ptr<Transport> makeUsbTransport(int ordinal) {
    return std::make_unique<NoUsbTransport>(ordinal);
}

} // namespace moduledriver
