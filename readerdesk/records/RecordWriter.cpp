/*
 * Carries reads and their fingerprint results into the store. begin() opens the database, purges
 * once and starts the timer; writeCard adds a card and remembers its new id in m_pending under the
 * read number; completeCheck later looks that id up and fills in the result; end() stops the timer
 * and closes the store. When the file cannot be opened, a later card or purge tries again, but
 * unavailable is emitted just once.
 */
#include "RecordWriter.h"

#include "ShownRecord.h"

#include <QDebug>

namespace readerdesk {

namespace {

const char *resultName(FingerprintOutcome::Result result) {
    static const char *const kResults[] = {"match",        "no_match",   "timeout",
                                           "no_templates", "not_stored", "unavailable"};
    // Indexed by the enum value, so the texts must keep the enum's order and number.
    return kResults[result];
}

// Far more than a card and its check ever leave open; a card whose check never ends
// (a foreigner's, a stop) must not hold its entry for the rest of the run.
constexpr int kMaxPending = 16;

} // namespace

RecordWriter::RecordWriter(const RecordSettings &settings, const QString &path, Clock clock)
    : m_settings(settings), m_path(path), m_clock(std::move(clock)) {
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTime(); };
}

void RecordWriter::begin() {
    ensureOpen();
    housekeep();
    // Made here and not in the constructor, so the timer belongs to the thread that runs begin();
    // end() has to run on the same one.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &RecordWriter::housekeep);
    m_timer->start(kHousekeepingMs);
}

void RecordWriter::end() {
    delete m_timer;
    m_timer = nullptr;
    m_store.close();
    if (!m_isEnded) {
        m_isEnded = true;
        m_ended.set_value();
    }
}

bool RecordWriter::ensureOpen() {
    if (m_store.isOpen())
        return true;
    if (m_store.open(m_path, RecordStore::Open::CreateIfMissing)) {
        if (m_openFailureLogged)
            qDebug().noquote() << "records: " + m_path + " open again";
        m_openFailureLogged = false;
        return true;
    }
    // One warning per outage; a successful open rearms it.
    if (!m_openFailureLogged)
        qWarning().noquote() << "records: " + m_path + " " + m_store.error();
    m_openFailureLogged = true;
    if (!m_said) {
        m_said = true;
        emit unavailable(m_store.error());
    }
    return false;
}

void RecordWriter::lost(const QString &what) {
    qWarning().noquote() << "records: " + what + " not kept (" + m_store.error() + ")";
    if (!m_said) {
        m_said = true;
        emit unavailable(m_store.error());
    }
}

void RecordWriter::writeCard(const ShownCard &card) {
    // Read once, so the log and the stored record give the same time.
    const QDateTime time = m_clock();
    const QString what = QStringLiteral("read %1 of %2")
                             .arg(card.read)
                             .arg(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (!ensureOpen()) {
        qWarning().noquote() << "records: " + what + " not kept (no database)";
        return;
    }
    const qint64 id = m_store.add(recordOf(card, m_settings.mode, time));
    if (id == 0) {
        lost(what);
        return;
    }
    // All entries go at once when there are 16; a result for a dropped read then finds no id and
    // is not written.
    if (m_pending.size() >= kMaxPending)
        m_pending.clear();
    m_pending.insert(card.read, id);
}

void RecordWriter::completeCheck(const FingerprintOutcome &outcome) {
    const auto found = m_pending.find(outcome.read);
    if (found == m_pending.end())
        return; // its card was not kept, and the log said so
    const qint64 id = found.value();
    m_pending.erase(found);
    if (!m_store.complete(id, QLatin1String(resultName(outcome.result)),
                          outcome.hasScore ? std::optional<double>(outcome.score) : std::nullopt,
                          outcome.finger))
        lost(QStringLiteral("the fingerprint result of read %1 (record %2)")
                 .arg(outcome.read)
                 .arg(id));
}

void RecordWriter::housekeep() {
    const QDate today = m_clock().date();
    // Purges once per calendar day. m_purgedOn is set after success only, so a failure is tried
    // again at the next tick.
    if (today == m_purgedOn || !ensureOpen())
        return;
    // Kept `days` whole days after the day of the read.
    const QDateTime cutoff = today.addDays(-m_settings.days).startOfDay();
    const int removed = m_store.purgeBefore(cutoff);
    if (removed < 0) {
        qWarning().noquote() << "records: records before " + cutoff.toString(Qt::ISODate) +
                                    " not removed (" + m_store.error() + ")";
        return;
    }
    m_purgedOn = today;
    if (removed > 0)
        qDebug().noquote() << QStringLiteral("records: %1 records older than %2 days removed")
                                  .arg(removed)
                                  .arg(m_settings.days);
}

} // namespace readerdesk
