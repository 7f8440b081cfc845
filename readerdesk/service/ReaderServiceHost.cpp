#include "ReaderServiceHost.h"

#include "ServiceBanner.h"

#include "shell/IDReaderN.h"
#include "shell/WindowState.h"

#include <QDebug>

#include <future>

namespace readerdesk {

ReaderServiceHost::ReaderServiceHost(IDReaderN &window) : m_window(window) {}

std::unique_ptr<ReaderServiceHost> ReaderServiceHost::fromEnvironment(IDReaderN &window) {
    QStringList problems;
    const ServiceSettings settings = ServiceSettings::fromEnvironment(&problems);
    for (const QString &problem : qAsConst(problems))
        qDebug().noquote() << problem;
    if (!settings.enabled())
        return nullptr;
    return start(window, settings);
}

std::unique_ptr<ReaderServiceHost> ReaderServiceHost::start(IDReaderN &window,
                                                            const ServiceSettings &settings,
                                                            ReaderService::Notifier notifier) {
    qRegisterMetaType<ShownCard>();
    qRegisterMetaType<FingerprintOutcome>();
    std::unique_ptr<ReaderServiceHost> host(new ReaderServiceHost(window));
    host->m_service =
        new ReaderService(settings, StationState{readerConnected, fingerprintReady, false});
    if (notifier)
        host->m_service->setNotifier(std::move(notifier));
    // Made here, then moved with all it made to its thread: what the thread finds was
    // there before it started.
    if (!host->m_service->listen()) {
        markServiceDown(&window, host->m_service->listenFailure(), settings.port);
        return nullptr;
    }
    host->m_thread.setObjectName(QStringLiteral("ReaderService"));
    host->m_service->moveToThread(&host->m_thread);
    host->m_shutDown = host->m_service->shutDown();
    host->m_thread.start();

    ReaderService *service = host->m_service;
    StationEvents &events = window.stationEvents();
    QObject::connect(&events, &StationEvents::cardShown, service, &ReaderService::showCard);
    QObject::connect(&events, &StationEvents::fingerprintEnded, service,
                     &ReaderService::showFingerprint);
    QObject::connect(&events, &StationEvents::readingChanged, service, &ReaderService::setReading);
    QObject::connect(&events, &StationEvents::readerChanged, service,
                     &ReaderService::setReaderReady);
    IDReaderN *target = &window;
    QObject::connect(service, &ReaderService::startRequested, target,
                     [target] { target->startRequestedByPage(); });
    QObject::connect(service, &ReaderService::stopRequested, target,
                     [target] { target->stopRequestedByPage(); });
    events.setObserved(true);
    return host;
}

ReaderServiceHost::~ReaderServiceHost() {
    m_window.stationEvents().setObserved(false);
    if (m_service != nullptr) {
        QObject::disconnect(&m_window.stationEvents(), nullptr, m_service, nullptr);
        QObject::disconnect(m_service, nullptr, &m_window, nullptr);
        // After a failed listen() the thread never started: nothing would run a queued shutdown,
        // and m_shutDown holds no future to wait for.
        if (m_thread.isRunning()) {
            // Waited for through a std::promise (a pthread condition, which ThreadSanitizer
            // sees order the threads; Qt's blocking queued call waits on a futex it cannot).
            QMetaObject::invokeMethod(m_service, "shutdown", Qt::QueuedConnection);
            m_shutDown.wait();
        }
    }
    m_thread.quit();
    m_thread.wait();
    // The thread has ended by now, so no slot can still be running in the service.
    delete m_service;
}

} // namespace readerdesk
