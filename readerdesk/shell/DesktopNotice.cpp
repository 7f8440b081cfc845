#include "DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

#include <syslog.h>

namespace readerdesk {

void showDesktopNotice(const QString &summary, const QString &body) {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Application, id of a notice to replace (none), icon, summary, body, actions, hints,
    // expiry (the server's default).
    call << QStringLiteral("ReaderDesk") << 0u << QStringLiteral("readerdesk") << summary << body
         << QStringList() << QVariantMap() << -1;
    bus.send(call); // the answer (the notice's id) is not wanted
}

void tellDesktopUser(const QString &summary, const QString &body) {
    const QByteArray line = (summary + QStringLiteral(": ") + body).toUtf8();
    openlog("readerdesk", LOG_PID, LOG_USER);
    syslog(LOG_WARNING, "%s", line.constData());
    closelog();
    showDesktopNotice(summary, body);
}

} // namespace readerdesk
