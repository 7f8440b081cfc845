/*
 * Turns the administrator's texts into ServiceSettings. fromEnvironment reads the variables and
 * hands them to the longer parse, which judges the origins one by one and then the port; the
 * shorter parse does the same with no origin confirmed. One pattern decides what counts as an
 * origin, both when an entry is checked and when isLoopbackOrigin takes it apart. A refused entry
 * is left out, not corrected.
 */
#include "ServiceSettings.h"

#include "LoopbackListeners.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRegularExpression>

namespace readerdesk {

namespace {

// Group 1 is the scheme, group 2 the host (an IPv6 address with its brackets) and group 3 the
// port, empty when none is given; isLoopbackOrigin relies on these numbers. Capitals, a path or a
// trailing slash do not match.
const QRegularExpression &originForm() {
    // An origin as browsers send it: scheme, host and a port only when not the scheme's own.
    static const QRegularExpression form(
        QStringLiteral("^(https?)://(\\[[0-9a-f:.]+\\]|[a-z0-9.-]+)(?::([0-9]{1,5}))?$"));
    return form;
}

bool isOrigin(const QString &text) {
    return originForm().match(text).hasMatch();
}

QStringList entriesOf(const QString &text) {
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

} // namespace

bool ServiceSettings::isLoopbackOrigin(const QString &origin, int *port) {
    const QRegularExpressionMatch match = originForm().match(origin);
    if (!match.hasMatch())
        return false;
    QString host = match.captured(2);
    if (port != nullptr)
        *port = match.capturedLength(3) > 0
                    ? match.captured(3).toInt()
                    : (match.captured(1) == QLatin1String("https") ? 443 : 80);
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    // QHostAddress takes an IPv6 address without its brackets.
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    else if (!QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$"))
                  .match(host)
                  .hasMatch())
        return false; // a name: not this computer's by its form
    QHostAddress address;
    if (!address.setAddress(host))
        return false;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4); // also a v4-mapped IPv6 address
    if (isV4)
        return (v4 >> 24) == 127 || v4 == 0;
    return address.isLoopback() || address == QHostAddress(QHostAddress::AnyIPv6);
}

ServiceSettings ServiceSettings::parse(const QString &origins, const QString &port,
                                       QStringList *problems) {
    return parse(origins, port, QString(), unprivilegedPortStart(), problems);
}

ServiceSettings ServiceSettings::parse(const QString &origins, const QString &port,
                                       const QString &userPortOrigins, int unprivilegedStart,
                                       QStringList *problems) {
    ServiceSettings settings;
    // Confirming an origin does not list it: an entry found only here is never added to the
    // settings.
    const QStringList confirmed = entriesOf(userPortOrigins);
    for (const QString &entry : entriesOf(origins)) {
        int originPort = 0;
        if (!isOrigin(entry)) {
            if (problems != nullptr)
                problems->append(QStringLiteral("Service origin ignored (not an origin): ") +
                                 entry.left(200));
        } else if (isLoopbackOrigin(entry, &originPort) && originPort >= unprivilegedStart &&
                   !confirmed.contains(entry)) {
            // Any local user may serve a page on that port; opened in the clerk's browser,
            // it would pass every check and receive every card.
            if (problems != nullptr)
                problems->append(QStringLiteral("Service origin ignored (a port any user may "
                                                "take; confirm it in "
                                                "READERDESK_SERVICE_USER_PORT_ORIGINS): ") +
                                 entry);
        } else if (!settings.origins.contains(entry)) {
            settings.origins.append(entry);
            // An entry that gets here with such a port has been confirmed, since the branch before
            // took the others; it is kept but still reported.
            if (problems != nullptr && isLoopbackOrigin(entry, &originPort) &&
                originPort >= unprivilegedStart)
                problems->append(QStringLiteral("Service origin on a port any user may take, "
                                                "confirmed in "
                                                "READERDESK_SERVICE_USER_PORT_ORIGINS: ") +
                                 entry);
        }
    }
    if (!port.trimmed().isEmpty()) {
        bool ok = false;
        const uint value = port.trimmed().toUInt(&ok);
        // toUInt accepts 65536, so the range is checked before the value is narrowed to quint16. A
        // blank setting does not get here and keeps the default port.
        if (!ok || value == 0 || value > 65535) {
            if (problems != nullptr && !settings.origins.isEmpty())
                problems->append(QStringLiteral("Service off: port is not a port number: ") +
                                 port.left(20));
            // Without origins enabled() is false, so a bad port turns the service off instead of
            // falling back to the default port.
            settings.origins.clear();
        } else {
            settings.port = static_cast<quint16>(value);
        }
    }
    return settings;
}

ServiceSettings ServiceSettings::fromEnvironment(QStringList *problems) {
    ServiceSettings settings = parse(qEnvironmentVariable("READERDESK_SERVICE_ORIGINS"),
                                     qEnvironmentVariable("READERDESK_SERVICE_PORT"),
                                     qEnvironmentVariable("READERDESK_SERVICE_USER_PORT_ORIGINS"),
                                     unprivilegedPortStart(), problems);
    // Only this path names a helper; settings from parse() alone have none. applicationDirPath()
    // needs the application object, so it must exist before this is called.
    settings.listenHelper =
        QCoreApplication::applicationDirPath() + QStringLiteral("/readerdesk-listen");
    return settings;
}

} // namespace readerdesk
