/*
 * Keeps the table of configured ports and decides how a port is opened. The table is built once,
 * on first use, with a link and its USB or serial transport for each entry. An open inside the
 * scan range asks all ports of that range in parallel and remembers the answers briefly, so the
 * opens that follow need not wait for silent lines. The probe lock is taken before a port's lock,
 * never the other way round.
 */
#include "Driver.h"

#include "SerialTransport.h"
#include "UsbTransport.h"

#include "SdtModuleDriver.h"

#include <cstdio>
#include <thread>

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
    for (const PortSpec &entry : loadPorts(m_messages, &m_source))
        m_ports.push_back(std::make_unique<Port>(ModuleLink(entry, makeTransport(entry))));
    if (m_report)
        for (const std::string &message : m_messages)
            std::fprintf(m_report, "sdtapi_x64: %s\n", message.c_str());
}

const std::vector<std::unique_ptr<Port>> &Driver::ports() {
    std::call_once(m_loaded, [this] { load(); });
    return m_ports;
}

Port *Driver::port(int number) {
    for (const auto &p : ports())
        if (p->link.entry().port == number)
            return p.get();
    return nullptr;
}

int Driver::open(int number) {
    Port *asked = port(number);
    if (!asked)
        return SDTM_PORT_UNKNOWN;
    {
        // Released again before probing: probe() locks this same port, from another thread as a
        // rule, and would wait for ever.
        std::lock_guard<std::mutex> lock(asked->mutex);
        if (asked->link.isOpen())
            return SDTM_OK;
    }
    if (number < kScanFirst || number > kScanLast) {
        std::lock_guard<std::mutex> lock(asked->mutex);
        return asked->link.open(kOpenDeadline);
    }
    std::lock_guard<std::mutex> probing(m_probeMutex);
    const Clock::time_point now = Clock::now();
    const auto found = m_probed.find(number);
    if (found != m_probed.end()) {
        const Probed probed = found->second;
        // Say opening 1001 finds 1002 silent. An open of 1002 one second later returns that result
        // at once, a second one within the 2 s asks the module itself, and one after them probes
        // the range anew.
        m_probed.erase(found); // one later open each
        if (now - probed.at < kProbeFresh && probed.result != SDTM_OK)
            return probed.result;
    }
    // A module answered there at the probe, or the probe is fresh but did not ask this port
    // (it was open then): a real open, quick when the module answers.
    if (m_probedOnce && now - m_probeAt < kProbeFresh) {
        std::lock_guard<std::mutex> lock(asked->mutex);
        return asked->link.isOpen() ? SDTM_OK : asked->link.open(kOpenDeadline);
    }
    return probe(number);
}

int Driver::probe(int number) {
    std::vector<Port *> scan;
    for (const auto &p : ports())
        if (p->link.entry().port >= kScanFirst && p->link.entry().port <= kScanLast)
            scan.push_back(p.get());
    std::vector<int> results(scan.size(), SDTM_IO_ERROR);
    const auto probeOne = [&](std::size_t i) {
        Port &p = *scan[i];
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.link.isOpen()) {
            results[i] = SDTM_OK;
            return;
        }
        try {
            results[i] = p.link.open(kOpenDeadline);
        } catch (...) {
            // An exception leaving a thread's function would end the whole process.
            results[i] = SDTM_IO_ERROR;
        }
        // Only the port asked for stays open: another answering module is not taken from
        // whoever may want it.
        if (results[i] == SDTM_OK && p.link.entry().port != number)
            p.link.close();
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < scan.size(); ++i) {
        try {
            // Each thread writes only its own slot, and neither vector is resized while they run,
            // so the results need no lock.
            threads.emplace_back(probeOne, i);
        } catch (...) {
            probeOne(i); // no thread to be had: this one at least
        }
    }
    for (std::thread &t : threads)
        t.join();
    // Taken after the joins, so the slowest port does not eat into the time the results stay
    // fresh.
    const Clock::time_point at = Clock::now();
    m_probedOnce = true;
    m_probeAt = at;
    m_probed.clear();
    int asked = SDTM_PORT_UNKNOWN;
    for (std::size_t i = 0; i < scan.size(); ++i) {
        if (scan[i]->link.entry().port == number)
            asked = results[i];
        else
            m_probed[scan[i]->link.entry().port] = Probed{results[i], at};
    }
    return asked;
}

} // namespace moduledriver
