#pragma once

#include "Emulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace readerdesk::test {

// The deadline of a loop that waits on something outside itself (another thread, a child, the
// simulated module): `natively` long, timeFactor() times that under an emulator. Written
//     Deadline sent(10s, "200 bytes of the answer on the line");
//     while (module.bytesSent() < 200 && !sent.passed())
//         ...
class Deadline {
public:
    Deadline(std::chrono::milliseconds natively, std::string what)
        : m_what(std::move(what)), m_limit(scaled(natively)),
          m_end(std::chrono::steady_clock::now() + m_limit) {}

    // Whether it has passed. The first time it has, the running test fails, saying what the
    // loop waited for and how long.
    bool passed() {
        if (!m_passed && std::chrono::steady_clock::now() >= m_end) {
            m_passed = true;
            ADD_FAILURE() << "waited " << m_limit.count() << " ms for " << m_what << " in vain";
        }
        return m_passed;
    }

    // For a loop that lets a stuck thread go: once the deadline has passed, the program ends
    // here, the failure printed, since the thread could be neither joined nor left behind.
    void endProgramIfPassed() {
        if (!passed())
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }

private:
    std::string m_what;
    std::chrono::milliseconds m_limit;
    std::chrono::steady_clock::time_point m_end;
    bool m_passed = false;
};

} // namespace readerdesk::test
