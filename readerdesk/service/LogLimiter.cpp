#include "LogLimiter.h"

namespace readerdesk {

bool LogLimiter::admit(const QString &reason, const QString &line, qint64 now) {
    auto window = m_windows.find(reason);
    if (window == m_windows.end() || now >= window->end) {
        // A window that ended with lines counted is summed up by due() before this one.
        if (window != m_windows.end() && window->counted > 0)
            return ++window->counted, window->last = line, false;
        m_windows.insert(reason, Window{now + m_windowMs, 0, QString()});
        return true;
    }
    ++window->counted;
    window->last = line;
    return false;
}

QStringList LogLimiter::due(qint64 now) {
    QStringList lines;
    for (auto window = m_windows.begin(); window != m_windows.end();) {
        if (now < window->end) {
            ++window;
        } else if (window->counted == 0) {
            window = m_windows.erase(window);
        } else {
            // The last line counted, and how many others it stands for.
            lines << (window->counted == 1 ? window->last
                                           : QStringLiteral("%1 (%2 more in the last minute)")
                                                 .arg(window->last)
                                                 .arg(window->counted - 1));
            *window = Window{now + m_windowMs, 0, QString()};
            ++window;
        }
    }
    return lines;
}

qint64 LogLimiter::nextDue() const {
    qint64 next = -1;
    for (const Window &window : m_windows)
        if (window.counted > 0 && (next < 0 || window.end < next))
            next = window.end;
    return next;
}

} // namespace readerdesk
