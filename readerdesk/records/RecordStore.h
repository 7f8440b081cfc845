#pragma once

#include "Record.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace readerdesk {

// The records database: one SQLite file (with its -wal and -shm files, all mode 0600) in
// the user's working directory. One connection per object, used from one thread at a time;
// the station's writer and any reader (the records window, readerdesk-records) each open
// their own. Write-ahead logging with full synchronisation: a commit is on disk when it
// returns, so a crash or power loss loses at most the read in flight.
class RecordStore {
public:
    static constexpr int kSchemaVersion = 1;
    static QString fileName() { return QStringLiteral("records.db"); }

    enum class Open { CreateIfMissing, ExistingOnly };

    struct Filter {
        QDateTime since; // invalid: no bound
        QDateTime until; // exclusive; invalid: no bound
        QString text;    // part of the name or of the document number; empty: any
    };

    RecordStore() = default;
    ~RecordStore();
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;

    // Opens (and, with CreateIfMissing, creates mode 0600) the database at `path` and brings
    // its schema up to date. False, with error() saying why, when it cannot.
    bool open(const QString &path, Open how);
    bool isOpen() const { return m_db != nullptr; }
    void close();
    QString error() const { return m_error; }
    QString path() const { return m_path; }

    // The new record's id; 0 when it could not be written.
    qint64 add(const Record &record);
    bool complete(qint64 id, const QString &fingerprint, std::optional<double> score,
                  const QString &finger);
    // Newest first, without the photos; `withFields` also reads the full fields.
    bool list(const Filter &filter, QVector<Record> &records, bool withFields = false);
    // The record with its fields and photo; false when there is none (error() empty) or on
    // a failure.
    bool find(qint64 id, Record &record);
    // Removes the records read before `time` (all of them when invalid); the number
    // removed, or -1. Removed records are overwritten, in the database and in its log.
    int purgeBefore(const QDateTime &time);

private:
    bool fail(const char *what);
    bool exec(const char *sql);
    bool migrate();

    sqlite3 *m_db = nullptr;
    QString m_path;
    QString m_error;
};

} // namespace readerdesk
