#include "LogMessageHandler.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<readerdesk::LogClock> g_clock{nullptr};

// Set while this thread runs the handler: a message that the handler's own file and
// stream calls raise must not come back in (the mutex is not recursive).
thread_local bool t_inHandler = false;

QDateTime now() {
    const readerdesk::LogClock clock = g_clock.load();
    return clock ? clock() : QDateTime::currentDateTime();
}

QString levelWord(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("[Debug] ");
    case QtWarningMsg:
        return QStringLiteral("[Warning] ");
    case QtCriticalMsg:
        return QStringLiteral("[Critical] ");
    case QtFatalMsg:
        return QStringLiteral("[Fatal] ");
    case QtInfoMsg:
        return QStringLiteral("[Info] ");
    }
    return QString();
}

QMutex &logMutex() {
    static QMutex mutex;
    return mutex;
}

void writeToStandardError(const QString &msg) {
    std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

namespace readerdesk {

void setLogClock(LogClock clock) {
    g_clock.store(clock);
}

} // namespace readerdesk

void LogMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg) {
    if (t_inHandler) {
        writeToStandardError(msg);
        return;
    }
    t_inHandler = true;
    {
        QMutexLocker lock(&logMutex());

        // An empty current path means the working directory is gone: the line is lost
        // rather than written to "/Log".
        const QString workDir = QDir::currentPath();
        const QString dirPath = workDir + QStringLiteral("/Log");
        if (!workDir.isEmpty() && (QDir(dirPath).exists() || QDir().mkpath(dirPath))) {
            const QString contextText = QStringLiteral("Line(%2) Fun(%3)")
                                            .arg(context.line)
                                            .arg(QString::fromUtf8(context.function));
            const QString timeText =
                QStringLiteral("(%1)").arg(now().time().toString(QStringLiteral("hh:mm:ss")));
            // Multi-argument arg() substitutes in one pass, so placeholders inside the
            // message text stay as written.
            const QString line =
                QStringLiteral("%1 %2 %3 %4").arg(levelWord(type), contextText, timeText, msg);
            const QString filePath = dirPath + QStringLiteral("/log_") +
                                     now().date().toString(QStringLiteral("yyyy-MM-dd")) +
                                     QStringLiteral(".log");
            QFile file(filePath);
            if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                QTextStream stream(&file);
                stream << line << "\r\n";
                stream.flush();
                file.close();
            }
        }
    }
    t_inHandler = false;
}
