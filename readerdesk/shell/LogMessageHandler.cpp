#include "LogMessageHandler.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

std::atomic<readerdesk::LogClock> g_clock{nullptr};

// Set while this thread runs the handler: a message that the handler's own file and
// stream calls raise must not come back in (the mutex is not recursive).
thread_local bool t_inHandler = false;

QDateTime now() {
    if (const readerdesk::LogClock clock = g_clock.load())
        return clock();
#ifdef Q_OS_UNIX
    // QDateTime::currentDateTime() looks up the time zone anew (a stat of /etc/localtime)
    // on every call; the C library's zone, read once, is the same local time.
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&seconds, &local) != nullptr)
        return QDateTime(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                         QTime(local.tm_hour, local.tm_min, local.tm_sec));
#endif
    return QDateTime::currentDateTime();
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

// A pthread mutex rather than QMutex: Qt 5's futex-based QMutex is out of ThreadSanitizer's
// sight, and the day's file below is shared between the threads that log. Never destroyed,
// like the file.
std::mutex &logMutex() {
    static std::mutex *const mutex = new std::mutex;
    return *mutex;
}

// The day's log file, kept open from line to line while its path stays the same (the
// working directory and the date) and still names it. Never destroyed: a message may come
// while static objects are torn down.
struct DayFile {
    QString path;
    QFile file;
#ifdef Q_OS_UNIX
    dev_t device = 0;
    ino_t inode = 0;
#endif

    // Whether the file open is the one `filePath` names now (it may have been removed or
    // replaced meanwhile).
    bool holds(const QString &filePath) const {
        if (!file.isOpen() || filePath != path)
            return false;
#ifdef Q_OS_UNIX
        struct stat now {};
        if (::stat(QFile::encodeName(filePath).constData(), &now) != 0)
            return false;
        return now.st_dev == device && now.st_ino == inode;
#else
        return true;
#endif
    }

    bool open(const QString &dirPath, const QString &filePath) {
        file.close();
        path.clear();
        if (!QDir(dirPath).exists() && !QDir().mkpath(dirPath))
            return false;
        file.setFileName(filePath);
        // Unbuffered: each line is one write, in the system's hands before the call returns.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
#ifdef Q_OS_UNIX
        struct stat opened {};
        if (::fstat(file.handle(), &opened) != 0) {
            file.close();
            return false;
        }
        device = opened.st_dev;
        inode = opened.st_ino;
#endif
        path = filePath;
        return true;
    }

    bool write(const QByteArray &bytes) {
        if (file.write(bytes) == bytes.size())
            return true;
        file.close();
        path.clear();
        return false;
    }
};

DayFile &dayFile() {
    static DayFile *const file = new DayFile;
    return *file;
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
        std::lock_guard<std::mutex> lock(logMutex());

        // An empty current path means the working directory is gone: the line is lost
        // rather than written to "/Log".
        const QString workDir = QDir::currentPath();
        if (!workDir.isEmpty()) {
            const QDateTime time = now();
            const QString contextText = QStringLiteral("Line(%2) Fun(%3)")
                                            .arg(context.line)
                                            .arg(QString::fromUtf8(context.function));
            const QString timeText =
                QStringLiteral("(%1)").arg(time.time().toString(QStringLiteral("hh:mm:ss")));
            // Multi-argument arg() substitutes in one pass, so placeholders inside the
            // message text stay as written.
            const QString line =
                QStringLiteral("%1 %2 %3 %4").arg(levelWord(type), contextText, timeText, msg);
            const QString dirPath = workDir + QStringLiteral("/Log");
            const QString filePath = dirPath + QStringLiteral("/log_") +
                                     time.date().toString(QStringLiteral("yyyy-MM-dd")) +
                                     QStringLiteral(".log");
            // In the locale's encoding, as a text stream on the file would write it.
            const QByteArray bytes = (line + QStringLiteral("\r\n")).toLocal8Bit();
            DayFile &file = dayFile();
            // A file that fails is opened once more: it may have gone from under us.
            if (!(file.holds(filePath) && file.write(bytes)) && file.open(dirPath, filePath))
                file.write(bytes);
        }
    }
    t_inHandler = false;
}
