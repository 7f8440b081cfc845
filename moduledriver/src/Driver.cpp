#include "Driver.h"

#include "SerialTransport.h"
#include "UsbTransport.h"

#include <cstdio>

namespace moduledriver {

std::unique_ptr<Transport> makeTransport(const PortSpec &spec) {
    if (spec.kind == PortSpec::Kind::Usb)
        return makeUsbTransport(spec.usbOrdinal);
    return std::make_unique<SerialTransport>(spec.path, spec.baud);
}

Driver &Driver::instance() {
    static Driver driver;
    return driver;
}

void Driver::load() {
    std::vector<std::string> messages;
    for (const PortSpec &spec : loadPorts(messages))
        m_ports.push_back(std::make_unique<Port>(ModuleLink(spec, makeTransport(spec))));
    for (const std::string &message : messages)
        std::fprintf(stderr, "sdtapi_x64: %s\n", message.c_str());
}

const std::vector<std::unique_ptr<Port>> &Driver::ports() {
    std::call_once(m_loaded, [this] { load(); });
    return m_ports;
}

Port *Driver::port(int number) {
    for (const auto &p : ports())
        if (p->link.spec().port == number)
            return p.get();
    return nullptr;
}

} // namespace moduledriver
