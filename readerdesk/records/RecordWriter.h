#pragma once

#include "RecordSettings.h"
#include "records/RecordStore.h"
#include "service/StationEvents.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>
#include <future>

namespace readerdesk {

// Writes the records of reads on a thread of its own: a record when the window shows a
// card, completed when that card's check ends. Once a day (and at start) it removes the
// records older than the days kept. A database that cannot be opened or written is said once
// through unavailable(); every read it loses is said in the log, without what it held.
class RecordWriter : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    RecordWriter(const RecordSettings &settings, const QString &path, Clock clock = {});

    // The interval at which the day is looked at (a minute).
    static constexpr int kHousekeepingMs = 60 * 1000;

    // Ready once end() has run. Take it before the writer's thread starts. Waited for through
    // a std::promise (a pthread condition, which ThreadSanitizer sees order the threads; Qt's
    // blocking queued call waits on a futex it cannot).
    std::future<void> ended() { return m_ended.get_future(); }

public slots:
    // On the writer's thread, first: opens the database, removes what is too old, and starts
    // the daily round.
    void begin();
    void writeCard(const readerdesk::ShownCard &card);
    void completeCheck(const readerdesk::FingerprintOutcome &outcome);
    // Removes the records older than the days kept, once for each day of the clock.
    void housekeep();
    // Closes the database; on the writer's thread, last.
    void end();

signals:
    // The first failure to open or write (a sentence for the window).
    void unavailable(const QString &why);

private:
    bool ensureOpen();
    void lost(const QString &what);

    RecordSettings m_settings;
    QString m_path;
    Clock m_clock;
    RecordStore m_store;
    QTimer *m_timer = nullptr;
    QDate m_purgedOn;
    bool m_said = false;
    bool m_openFailureLogged = false;
    // Reads shown and written whose check has not ended: their record ids.
    QHash<quint64, qint64> m_pending;
    std::promise<void> m_ended;
    bool m_isEnded = false;
};

} // namespace readerdesk
