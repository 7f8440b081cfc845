#pragma once

#include <mutex>

namespace vdev {

// A stand-in's state with its lock inside: the state is reached only through lock(), whose
// handle holds the lock for as long as it lives.
//
//     auto locked = scannerState().lock();
//     ScannerState &s = *locked;
template <typename State>
class Guarded {
public:
    class Locked {
    public:
        State &operator*() const { return m_state; }
        State *operator->() const { return &m_state; }

    private:
        friend class Guarded;
        Locked(std::mutex &mutex, State &state) : m_lock(mutex), m_state(state) {}
        std::unique_lock<std::mutex> m_lock;
        State &m_state;
    };

    Locked lock() { return Locked(m_mutex, m_state); }

private:
    std::mutex m_mutex;
    State m_state;
};

} // namespace vdev
