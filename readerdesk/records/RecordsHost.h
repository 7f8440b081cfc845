#pragma once

#include "RecordWriter.h"

#include <QPointer>
#include <QThread>

#include <future>
#include <memory>

class IDReaderN;
class QAction;
class QLabel;

namespace readerdesk {

// The records of a window's reads, and the print copy of the card on screen. With records
// on, a writer on a thread of its own receives the window's events queued; "记录…" (Ctrl+H)
// opens the records window. Whether records are on or not, "打印复印件…" prints the card on
// screen, which is kept here on the GUI thread. Both entries are actions of the card area
// (its context menu lists them).
class RecordsHost {
public:
    // The records as the environment sets them (READERDESK_RECORDS, READERDESK_RECORDS_DAYS),
    // in the working directory.
    static std::unique_ptr<RecordsHost> fromEnvironment(IDReaderN &window);
    // The same with given settings and database; `clock` replaces the wall clock.
    static std::unique_ptr<RecordsHost> start(IDReaderN &window, const RecordSettings &settings,
                                              const QString &databasePath,
                                              RecordWriter::Clock clock = {});
    ~RecordsHost();

    const RecordSettings &settings() const { return m_settings; }
    QString databasePath() const { return m_path; }
    // The card on screen as a full record (for its print copy); false when none is shown.
    bool shownCard(Record &record) const;
    // The writer, for a test's queued calls (housekeep); null with records off.
    RecordWriter *writer() const { return m_writer; }

    void openRecords();
    void printShownCard();

private:
    RecordsHost(IDReaderN &window, const RecordSettings &settings, const QString &path,
                RecordWriter::Clock clock);
    void unavailable(const QString &why);

    IDReaderN &m_window;
    RecordSettings m_settings;
    QString m_path;
    RecordWriter::Clock m_clock;
    QThread m_thread;
    RecordWriter *m_writer = nullptr;
    std::future<void> m_writerEnded;
    QObject m_context; // the GUI side's connections end with it
    QList<QPointer<QAction>> m_actions;
    QPointer<QLabel> m_mark;
    bool m_haveShown = false;
    ShownCard m_shown;
    QDateTime m_shownAt;
};

} // namespace readerdesk
