// The driver's ports: the table read once from the ports file, one link and one lock each.
#ifndef MODULEDRIVER_DRIVER_H
#define MODULEDRIVER_DRIVER_H

#include "ModuleLink.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace moduledriver {

// Deadlines. A module answers its status within a few milliseconds, but a USB serial
// adapter holds bytes for its latency timer (16 ms by default, often set higher) and a
// module may answer in pieces: the open allows 300 ms. Card commands allow for the radio
// work of the module.
constexpr std::chrono::milliseconds kOpenDeadline{300};
constexpr std::chrono::milliseconds kCommandDeadline{1000};
constexpr std::chrono::milliseconds kReadDeadline{3000};

// The station's start-up scan opens these one after the other; the first open of one of
// them probes all of them at once, and the later opens take a failure from that probe
// while it is this fresh, so that 16 silent lines cost one open's deadline, not 16.
constexpr int kScanFirst = 1001, kScanLast = 1016;
constexpr std::chrono::milliseconds kProbeFresh{2000};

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
    // SDT_OpenPort: 144 when the port is open (already, or now), else why not.
    int open(int number);

    // Where the messages of the ports file go: stderr unless set before the first call;
    // null keeps them for messages() only.
    void reportTo(std::FILE *stream) { m_report = stream; }
    PortsSource source() {
        ports();
        return m_source;
    }
    const std::vector<std::string> &messages() {
        ports();
        return m_messages;
    }

private:
    void load();
    // Opens every port of the scan not open yet at the same time; `number` stays open when
    // its module answered, the others are closed again and their results kept.
    int probe(int number);
    std::once_flag m_loaded;
    std::vector<std::unique_ptr<Port>> m_ports;
    PortsSource m_source = PortsSource::None;
    std::vector<std::string> m_messages;
    std::FILE *m_report = stderr;
    struct Probed {
        int result;
        Clock::time_point at;
    };
    std::mutex m_probeMutex;
    // Under m_probeMutex: the last probe's results not taken yet, and when it was.
    std::map<int, Probed> m_probed;
    bool m_probedOnce = false;
    Clock::time_point m_probeAt;
};

std::unique_ptr<Transport> makeTransport(const PortSpec &entry);

} // namespace moduledriver

#endif
