#pragma once

#include <QString>
#include <QStringList>

namespace readerdesk {

// The administrator's settings of the local reader service, from the environment the
// launcher prepared: READERDESK_SERVICE_ORIGINS (exact web origins separated by blanks;
// none: the service is off), READERDESK_SERVICE_PORT (default 1011) and
// READERDESK_SERVICE_USER_PORT_ORIGINS (listed loopback origins on a port any user may
// take, which the administrator confirms: any local user could serve a page there).
struct ServiceSettings {
    // Below 1024: only a privileged process may bind it, so no other user can hold the
    // service's address (the helper readerdesk-listen binds it for the station).
    static constexpr quint16 kDefaultPort = 1011;

    QStringList origins;
    quint16 port = kDefaultPort;
    // The helper that binds a privileged port for the station; empty: none is tried.
    QString listenHelper;

    bool enabled() const { return !origins.isEmpty(); }

    // Reads the variables. An entry that is not an origin (scheme http or https, a host, an
    // optional port, nothing after) is left out; so is a loopback origin whose port (the
    // scheme's own when none is given) is at or above `unprivilegedStart`, unless it is in
    // `userPortOrigins` too. A port that is not a number from 1 to 65535 turns the service
    // off. Each is said in `problems`, one line each. The helper is the one next to the
    // program.
    static ServiceSettings fromEnvironment(QStringList *problems = nullptr);
    static ServiceSettings parse(const QString &origins, const QString &port,
                                 QStringList *problems = nullptr);
    static ServiceSettings parse(const QString &origins, const QString &port,
                                 const QString &userPortOrigins, int unprivilegedStart,
                                 QStringList *problems = nullptr);

    // True when `origin` (one that parse() keeps) names the loopback: localhost (and its
    // subdomains), 127.0.0.0/8, [::1], or the unspecified addresses, which reach this
    // computer too. Its port, the scheme's own when none is given, goes to `port`.
    static bool isLoopbackOrigin(const QString &origin, int *port = nullptr);
};

} // namespace readerdesk
