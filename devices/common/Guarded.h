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

// One call of an exported entry: holds the state's lock for the call and counts it in the
// state's `calls` (by entry name).
template <typename State>
class EntryCall {
public:
    EntryCall(Guarded<State> &state, const char *entry) : m_state(state.lock()) {
        ++m_state->calls[entry];
    }
    State &state() { return *m_state; }

private:
    typename Guarded<State>::Locked m_state;
};

} // namespace vdev
