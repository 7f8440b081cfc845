#include "DesktopNotice.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStringList>

#include <syslog.h>

namespace readerdesk {

void tellDesktopUser(const QString &summary, const QString &body) {
    const QByteArray line = (summary + QStringLiteral(": ") + body).toUtf8();
    openlog("readerdesk", LOG_PID, LOG_USER);
    syslog(LOG_WARNING, "%s", line.constData());
    closelog();
    // Offscreen (tests, a station without a display) there is nobody to notify.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    // notify-send may be missing: the journal still has the line.
    QProcess::startDetached(QStringLiteral("notify-send"),
                            {QStringLiteral("-a"), QStringLiteral("readerdesk"),
                             QStringLiteral("-i"), QStringLiteral("readerdesk"), summary, body});
}

} // namespace readerdesk
