/*
 * Builds the process's port table on first use, giving each entry its own link and transport, and
 * looks ports up in it by number.
 */
#include "Driver.h"

#include "SerialTransport.h"
#include "UsbTransport.h"

#include <cstdio>

namespace moduledriver {

std::unique_ptr<Transport> makeTransport(const PortSpec &entry) {
    if (entry.kind == PortSpec::Kind::Usb)
        return makeUsbTransport(entry.usbOrdinal);
    return std::make_unique<SerialTransport>(entry.path, entry.baud);
}

Driver &Driver::instance() {
    static Driver driver;
    return driver;
}

void Driver::load() {
    std::vector<std::string> messages;
    for (const PortSpec &entry : loadPorts(messages))
        m_ports.push_back(std::make_unique<Port>(ModuleLink(entry, makeTransport(entry))));
    for (const std::string &message : messages)
        std::fprintf(stderr, "sdtapi_x64: %s\n", message.c_str());
}

const std::vector<std::unique_ptr<Port>> &Driver::ports() {
    // Threads that arrive during the first load wait here until it ends. The table is not changed
    // afterwards, so pointers from port() stay valid.
    std::call_once(m_loaded, [this] { load(); });
    return m_ports;
}

Port *Driver::port(int number) {
    for (const auto &p : ports())
        if (p->link.entry().port == number)
            return p.get();
    return nullptr;
}

} // namespace moduledriver
