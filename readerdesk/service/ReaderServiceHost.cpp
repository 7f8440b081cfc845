#include "ReaderServiceHost.h"

#include "shell/IDReaderN.h"
#include "shell/WindowState.h"

#include <QDebug>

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
    host->m_thread.setObjectName(QStringLiteral("ReaderService"));
    host->m_service->moveToThread(&host->m_thread);
    host->m_thread.start();
    bool listening = false;
    QMetaObject::invokeMethod(host->m_service, &ReaderService::listen, Qt::BlockingQueuedConnection,
                              &listening);
    if (!listening)
        return nullptr;

    ReaderService *service = host->m_service;
    StationEvents &events = window.stationEvents();
    QObject::connect(&events, &StationEvents::cardShown, service, &ReaderService::showCard);
    QObject::connect(&events, &StationEvents::fingerprintEnded, service,
                     &ReaderService::showFingerprint);
    QObject::connect(&events, &StationEvents::readingChanged, service, &ReaderService::setReading);
    QObject::connect(service, &ReaderService::startRequested, &window, &IDReaderN::Readcardbuttom);
    QObject::connect(service, &ReaderService::stopRequested, &window, &IDReaderN::StopReadbuttom);
    events.setObserved(true);
    return host;
}

ReaderServiceHost::~ReaderServiceHost() {
    m_window.stationEvents().setObserved(false);
    if (m_service != nullptr) {
        QObject::disconnect(&m_window.stationEvents(), nullptr, m_service, nullptr);
        QObject::disconnect(m_service, nullptr, &m_window, nullptr);
        if (m_thread.isRunning())
            QMetaObject::invokeMethod(m_service, &ReaderService::shutdown,
                                      Qt::BlockingQueuedConnection);
    }
    m_thread.quit();
    m_thread.wait();
    delete m_service;
}

} // namespace readerdesk
