#pragma once

#include "ReaderService.h"

#include <QThread>

#include <future>
#include <memory>

class IDReaderN;

namespace readerdesk {

// The local reader service on a thread of its own, wired to a window: the window's
// events reach it queued, and a page's start and stop reach the window's Read and Stop
// slots queued, so neither side ever touches the other's objects.
class ReaderServiceHost {
public:
    // The service for `window` (just constructed, reading not started) as the environment
    // sets it up; null when it is off (nothing created, nothing listening, nothing logged)
    // or cannot listen on both loopback addresses (then on neither: said in the log, in a
    // banner on the window and in a desktop notice).
    static std::unique_ptr<ReaderServiceHost> fromEnvironment(IDReaderN &window);
    // The same with given settings; `notifier` replaces the desktop notification.
    static std::unique_ptr<ReaderServiceHost> start(IDReaderN &window,
                                                    const ServiceSettings &settings,
                                                    ReaderService::Notifier notifier = {});
    // Closes every connection and ends the thread; the window stops being observed.
    ~ReaderServiceHost();

    ReaderService &service() { return *m_service; }

private:
    explicit ReaderServiceHost(IDReaderN &window);

    IDReaderN &m_window;
    QThread m_thread;
    ReaderService *m_service = nullptr;
    std::future<void> m_shutDown;
};

} // namespace readerdesk
