// The driver's ports: the table read once from the ports file, one link and one lock each.
#ifndef MODULEDRIVER_DRIVER_H
#define MODULEDRIVER_DRIVER_H

#include "ModuleLink.h"

#include <memory>
#include <mutex>
#include <vector>

namespace moduledriver {

// Deadlines. The status at open is short so that a scan of 16 silent lines stays within a
// second (a module answers its status within a few milliseconds; a USB serial adapter's
// latency timer adds up to 16); card commands allow for the radio work of the module.
constexpr std::chrono::milliseconds kOpenDeadline{40};
constexpr std::chrono::milliseconds kCommandDeadline{1000};
constexpr std::chrono::milliseconds kReadDeadline{3000};

struct Port {
    explicit Port(ModuleLink l) : link(std::move(l)) {}
    std::mutex mutex;
    ModuleLink link;
};

class Driver {
public:
    static Driver &instance();
    // The port numbered `number`; null when the table has none.
    Port *port(int number);
    const std::vector<std::unique_ptr<Port>> &ports();

private:
    void load();
    std::once_flag m_loaded;
    std::vector<std::unique_ptr<Port>> m_ports;
};

std::unique_ptr<Transport> makeTransport(const PortSpec &entry);

} // namespace moduledriver

#endif
