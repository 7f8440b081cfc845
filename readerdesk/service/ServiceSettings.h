#pragma once

#include <QString>
#include <QStringList>

namespace readerdesk {

// The administrator's settings of the local reader service, from the environment the
// launcher prepared: READERDESK_SERVICE_ORIGINS (exact web origins separated by blanks;
// none: the service is off) and READERDESK_SERVICE_PORT (default 24011).
struct ServiceSettings {
    static constexpr quint16 kDefaultPort = 24011;

    QStringList origins;
    quint16 port = kDefaultPort;

    bool enabled() const { return !origins.isEmpty(); }

    // Reads the two variables. An entry that is not an origin (scheme http or https, a
    // host, an optional port, nothing after) is left out; a port that is not a number
    // from 1 to 65535 turns the service off. Each is said in `problems`, one line each.
    static ServiceSettings fromEnvironment(QStringList *problems = nullptr);
    static ServiceSettings parse(const QString &origins, const QString &port,
                                 QStringList *problems = nullptr);
};

} // namespace readerdesk
