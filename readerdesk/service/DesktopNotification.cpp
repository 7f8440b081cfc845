/*
 * Sends one Notify call on the session bus for the given origin, and does nothing when the bus
 * cannot be reached.
 */
#include "DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace readerdesk {

void notifyDesktop(const QString &origin) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Argument types and order must match Notify's signature: 0u is unsigned and means a new
    // notice, -1 leaves the display time to the notification server.
    call << QStringLiteral("ReaderDesk") << 0u << QStringLiteral("ReaderDesk")
         << QStringLiteral("身份证阅读器：网页已连接")
         << QStringLiteral("%1 现在可以收到读卡结果。").arg(origin) << QStringList()
         << QVariantMap() << -1;
    bus.send(call); // the answer (the notice's id) is not wanted
}

} // namespace readerdesk
