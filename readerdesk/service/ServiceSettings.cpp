/*
 * Turns the two environment texts into checked settings. Bad origins are dropped one by one while
 * the rest stay, but a bad port empties the whole list, which is what enabled() looks at.
 */
#include "ServiceSettings.h"

#include <QRegularExpression>

namespace readerdesk {

namespace {

// An origin as browsers send it: scheme, host and a port only when not the scheme's own.
bool isOrigin(const QString &text) {
    // The anchors make the whole entry count: a trailing slash, a path or a capital letter makes
    // it fail.
    static const QRegularExpression form(
        QStringLiteral("^https?://(\\[[0-9a-f:.]+\\]|[a-z0-9.-]+)(:[0-9]{1,5})?$"));
    return form.match(text).hasMatch();
}

} // namespace

ServiceSettings ServiceSettings::parse(const QString &origins, const QString &port,
                                       QStringList *problems) {
    ServiceSettings settings;
    const QStringList entries =
        origins.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        if (isOrigin(entry)) {
            if (!settings.origins.contains(entry))
                settings.origins.append(entry);
        } else if (problems != nullptr) {
            problems->append(QStringLiteral("Service origin ignored (not an origin): ") +
                             entry.left(200));
        }
    }
    // A blank port is no error and leaves the default in place.
    if (!port.trimmed().isEmpty()) {
        bool ok = false;
        const uint value = port.trimmed().toUInt(&ok);
        // Checked before the cast to 16 bits, which would turn 70000 into 4464.
        if (!ok || value == 0 || value > 65535) {
            // Without origins the service is off anyway, so the port is not worth a message.
            if (problems != nullptr && !settings.origins.isEmpty())
                problems->append(QStringLiteral("Service off: port is not a port number: ") +
                                 port.left(20));
            settings.origins.clear();
        } else {
            settings.port = static_cast<quint16>(value);
        }
    }
    return settings;
}

ServiceSettings ServiceSettings::fromEnvironment(QStringList *problems) {
    return parse(qEnvironmentVariable("READERDESK_SERVICE_ORIGINS"),
                 qEnvironmentVariable("READERDESK_SERVICE_PORT"), problems);
}

} // namespace readerdesk
