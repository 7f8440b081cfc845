#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace readerdesk {

// At most one log line per reason and window (a minute): the first line of a reason is
// logged at once, the ones after it within the window only counted; when the window ends
// with some counted, the last of them is logged for all ("... (N more in the last
// minute)") and a new window begins. Another user or a page cannot fill the disk with refusals.
// Times are milliseconds of a monotonic clock, given by the caller.
class LogLimiter {
public:
    static constexpr qint64 kWindowMs = 60 * 1000;

    explicit LogLimiter(qint64 windowMs = kWindowMs) : m_windowMs(windowMs) {}

    // `line` for `reason` at `now`: true when it is to be logged now, else counted.
    bool admit(const QString &reason, const QString &line, qint64 now);
    // The lines that stand for what was counted in windows ended by `now`.
    QStringList due(qint64 now);
    // When due() next has something to say; -1 when nothing is counted.
    qint64 nextDue() const;

private:
    struct Window {
        qint64 end = 0;
        int counted = 0;
        QString last; // the last line counted, which the summary repeats
    };
    qint64 m_windowMs;
    QHash<QString, Window> m_windows;
};

} // namespace readerdesk
