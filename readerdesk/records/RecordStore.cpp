#include "RecordStore.h"

#include <QFile>
#include <QJsonDocument>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace readerdesk {

namespace {

// The schema, step by step: migrations[n] takes a database of version n to n + 1. The
// version is SQLite's user_version.
const char *const kMigrations[] = {
    "CREATE TABLE records ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time_ms INTEGER NOT NULL,"    // milliseconds since the epoch, UTC
    " utc_offset INTEGER NOT NULL," // seconds east of UTC at the read
    " kind TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " id_number TEXT NOT NULL,"
    " fingerprint TEXT,"
    " score REAL,"
    " finger TEXT,"
    " expired INTEGER,"
    " fields TEXT," // JSON, full mode only
    " photo BLOB);" // PNG, full mode only
    "CREATE INDEX records_by_time ON records(time_ms);",
};
static_assert(sizeof kMigrations / sizeof kMigrations[0] == RecordStore::kSchemaVersion);

// A prepared statement, finalised when it goes.
class Statement {
public:
    // A failed prepare leaves m_stmt null, so callers test the object before binding; finalising a
    // null statement does nothing.
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt *get() const { return m_stmt; }

    void bind(int index, const QString &text) {
        // A null QString becomes SQL NULL, an empty one stays ''. Callers rely on the difference
        // for the NOT NULL columns.
        if (text.isNull()) {
            sqlite3_bind_null(m_stmt, index);
            return;
        }
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes; utf8 is gone before the statement is
        // stepped.
        sqlite3_bind_text(m_stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
    void bind(int index, std::optional<double> value) {
        if (value)
            sqlite3_bind_double(m_stmt, index, *value);
        else
            sqlite3_bind_null(m_stmt, index);
    }
    void bind(int index, std::optional<bool> value) {
        if (value)
            sqlite3_bind_int(m_stmt, index, *value ? 1 : 0);
        else
            sqlite3_bind_null(m_stmt, index);
    }
    void bindBlob(int index, const QByteArray &bytes) {
        if (bytes.isEmpty())
            sqlite3_bind_null(m_stmt, index);
        else
            sqlite3_bind_blob(m_stmt, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
    }

    QString text(int column) const {
        // The text is fetched before its size: sqlite3_column_text may convert the value, and the
        // byte count must be of the converted form.
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        if (bytes == nullptr)
            return QString();
        return QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt, column));
    }
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

constexpr const char *kColumns =
    "id, time_ms, utc_offset, kind, name, id_number, fingerprint, score, finger, expired";

void readColumns(const Statement &s, Record &r) {
    sqlite3_stmt *st = s.get();
    r.id = sqlite3_column_int64(st, 0);
    // Instant and offset together restore the wall clock of the read: an offset of 28800 shows the
    // time at +08:00, whatever zone the reader is in.
    r.time = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(st, 1), Qt::OffsetFromUTC,
                                            sqlite3_column_int(st, 2));
    r.kind = s.text(3);
    r.name = s.text(4);
    r.idNumber = s.text(5);
    r.fingerprint = s.text(6);
    // The type is tested first because sqlite3_column_double turns NULL into 0.0, which would pass
    // for a real score.
    r.score = s.isNull(7) ? std::nullopt : std::optional<double>(sqlite3_column_double(st, 7));
    r.finger = s.text(8);
    r.expired = s.isNull(9) ? std::nullopt : std::optional<bool>(sqlite3_column_int(st, 9) != 0);
}

QJsonObject fieldsFrom(const QString &json) {
    if (json.isEmpty())
        return {};
    // Text that does not parse gives an empty object, so such a record counts as not full.
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

} // namespace

QString maskDocumentNumber(const QString &number) {
    if (number.size() <= 10)
        return QString(number.size(), QLatin1Char('*'));
    // An 18-character number keeps 10 and hides 8; one of 11 hides a single character.
    return number.left(6) + QString(number.size() - 10, QLatin1Char('*')) + number.right(4);
}

RecordStore::~RecordStore() {
    close();
}

void RecordStore::close() {
    if (m_db != nullptr)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool RecordStore::fail(const char *what) {
    m_error = QString::fromLatin1(what);
    if (m_db != nullptr)
        m_error += QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db));
    return false;
}

bool RecordStore::exec(const char *sql) {
    char *message = nullptr;
    // Runs several statements in a row and stops at the first that fails; those before it stay
    // done unless a transaction encloses them.
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    m_error = QString::fromUtf8(message != nullptr ? message : sqlite3_errmsg(m_db));
    sqlite3_free(message);
    return false;
}

bool RecordStore::open(const QString &path, Open how) {
    // Reopening drops the earlier connection first, so even a failed open leaves the object
    // closed.
    close();
    m_path = path;
    m_error.clear();
    const QByteArray file = QFile::encodeName(path);
    if (how == Open::CreateIfMissing) {
        // Made here, mode 0600 from its first byte, whatever the umask: SQLite would create
        // it with 0644 less the umask, and gives its -wal and -shm files the database's
        // own mode.
        const int fd =
            ::open(file.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // The descriptor served only to create the file; SQLite opens the empty file as a database
        // of version 0. A file that already exists is used with the mode it has.
        if (fd >= 0) {
            ::close(fd);
        } else if (errno != EEXIST) {
            m_error = QStringLiteral("cannot create the file: ") +
                      QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    } else if (::access(file.constData(), F_OK) != 0) {
        m_error = QStringLiteral("no records (no %1)").arg(path);
        return false;
    }
    // No SQLITE_OPEN_CREATE: a file that vanished after the check above is an error instead of
    // being made anew with SQLite's own mode.
    if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        fail("cannot open");
        close();
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    // A reader waits for a writer's commit rather than failing at once.
    sqlite3_busy_timeout(m_db, 5000);
    // FULL: the log is synced at every commit, so a power loss keeps every completed read
    // (NORMAL would keep the file sound but could lose the last commits). The cost, one
    // fsync per card and per check, falls on the writer's thread, never the window's.
    if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA secure_delete=ON;") ||
        !migrate()) {
        m_error = QStringLiteral("cannot open: ") + m_error;
        close();
        return false;
    }
    return true;
}

bool RecordStore::migrate() {
    Statement version(m_db, "PRAGMA user_version");
    if (!version || sqlite3_step(version.get()) != SQLITE_ROW)
        return fail("cannot read the schema version");
    const int current = sqlite3_column_int(version.get(), 0);
    // A newer layout is refused outright, as this code's column list may not fit it.
    if (current > kSchemaVersion) {
        m_error = QStringLiteral("schema version %1 is newer than this program's (%2)")
                      .arg(current)
                      .arg(kSchemaVersion);
        return false;
    }
    for (int step = current; step < kSchemaVersion; ++step) {
        // Each step commits together with its new version number, so an interrupted step leaves
        // the old version and runs again at the next open. From version 0, step 0 ends with
        // user_version=1.
        const QByteArray sql = QByteArray("BEGIN IMMEDIATE;") + kMigrations[step] +
                               "PRAGMA user_version=" + QByteArray::number(step + 1) + ";COMMIT;";
        if (!exec(sql.constData())) {
            // exec stops at the failing statement, so the transaction may still be open.
            exec("ROLLBACK");
            return false;
        }
    }
    return true;
}

qint64 RecordStore::add(const Record &record) {
    if (m_db == nullptr)
        return 0;
    Statement s(m_db, "INSERT INTO records (time_ms, utc_offset, kind, name, id_number, "
                      "fingerprint, score, finger, expired, fields, photo) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    if (!s) {
        fail("cannot write");
        return 0;
    }
    s.bind(1, qint64(record.time.toMSecsSinceEpoch()));
    s.bind(2, qint64(record.time.offsetFromUtc()));
    s.bind(3, record.kind);
    s.bind(4, record.name.isNull() ? QStringLiteral("") : record.name);
    s.bind(5, record.idNumber.isNull() ? QStringLiteral("") : record.idNumber);
    // An unfinished check is stored as NULL, whether the text is null or empty.
    s.bind(6, record.fingerprint.isEmpty() ? QString() : record.fingerprint);
    s.bind(7, record.score);
    s.bind(8, record.finger.isEmpty() ? QString() : record.finger);
    s.bind(9, record.expired);
    s.bind(10, record.full()
                   ? QString::fromUtf8(QJsonDocument(record.fields).toJson(QJsonDocument::Compact))
                   : QString());
    s.bindBlob(11, record.photo);
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
        fail("cannot write");
        return 0;
    }
    // Belongs to this connection, so inserts by others do not disturb it. AUTOINCREMENT ids start
    // at 1, leaving 0 free to mean failure.
    return sqlite3_last_insert_rowid(m_db);
}

bool RecordStore::complete(qint64 id, const QString &fingerprint, std::optional<double> score,
                           const QString &finger) {
    if (m_db == nullptr)
        return false;
    Statement s(m_db, "UPDATE records SET fingerprint = ?1, score = ?2, finger = ?3 WHERE id = ?4");
    if (!s)
        return fail("cannot write");
    s.bind(1, fingerprint);
    s.bind(2, score);
    s.bind(3, finger.isEmpty() ? QString() : finger);
    s.bind(4, id);
    if (sqlite3_step(s.get()) != SQLITE_DONE)
        return fail("cannot write");
    // An id without a row, such as one purged meanwhile, changes nothing and still counts as
    // success.
    return true;
}

bool RecordStore::list(const Filter &filter, QVector<Record> &records, bool withFields) {
    records.clear();
    if (m_db == nullptr)
        return false;
    // `since` is included and `until` is not, so neighbouring ranges share no record. The id
    // settles the order of reads with the same millisecond. The text is bound, not pasted in, and
    // instr takes % and _ literally.
    const QByteArray sql = QByteArray("SELECT ") + kColumns + (withFields ? ", fields" : "") +
                           " FROM records WHERE time_ms >= ?1 AND time_ms < ?2"
                           " AND (?3 = '' OR instr(name, ?3) > 0 OR instr(id_number, ?3) > 0)"
                           " ORDER BY time_ms DESC, id DESC";
    Statement s(m_db, sql.constData());
    if (!s)
        return fail("cannot read");
    s.bind(1, filter.since.isValid() ? qint64(filter.since.toMSecsSinceEpoch())
                                     : std::numeric_limits<qint64>::min());
    s.bind(2, filter.until.isValid() ? qint64(filter.until.toMSecsSinceEpoch())
                                     : std::numeric_limits<qint64>::max());
    // Must be '' and not NULL: ?3 = '' would be NULL and the filter would match no row.
    s.bind(3, filter.text.trimmed().isNull() ? QStringLiteral("") : filter.text.trimmed());
    int step;
    while ((step = sqlite3_step(s.get())) == SQLITE_ROW) {
        Record r;
        readColumns(s, r);
        if (withFields)
            r.fields = fieldsFrom(s.text(10));
        records.append(std::move(r));
    }
    // The loop also ends on errors; `records` then holds the rows read so far.
    if (step != SQLITE_DONE)
        return fail("cannot read");
    return true;
}

bool RecordStore::find(qint64 id, Record &record) {
    // An old message would make a missing record look like a failure.
    m_error.clear();
    if (m_db == nullptr)
        return false;
    const QByteArray sql =
        QByteArray("SELECT ") + kColumns + ", fields, photo FROM records WHERE id = ?1";
    Statement s(m_db, sql.constData());
    if (!s)
        return fail("cannot read");
    s.bind(1, id);
    const int step = sqlite3_step(s.get());
    if (step == SQLITE_DONE)
        return false;
    if (step != SQLITE_ROW)
        return fail("cannot read");
    readColumns(s, record);
    record.fields = fieldsFrom(s.text(10));
    // The blob pointer is valid only until the statement moves on or is finalised, so QByteArray
    // copies it. SQLite gives null for NULL and for an empty blob.
    const void *blob = sqlite3_column_blob(s.get(), 11);
    record.photo =
        blob ? QByteArray(static_cast<const char *>(blob), sqlite3_column_bytes(s.get(), 11))
             : QByteArray();
    return true;
}

int RecordStore::purgeBefore(const QDateTime &time) {
    if (m_db == nullptr)
        return -1;
    Statement s(m_db, "DELETE FROM records WHERE time_ms < ?1");
    if (!s) {
        fail("cannot purge");
        return -1;
    }
    s.bind(1,
           time.isValid() ? qint64(time.toMSecsSinceEpoch()) : std::numeric_limits<qint64>::max());
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
        fail("cannot purge");
        return -1;
    }
    const int removed = sqlite3_changes(m_db);
    // The removed rows also sit in the write-ahead log until a checkpoint copies the pages
    // over them; copied and the log emptied, they are gone from both files. A reader that
    // holds the log open only delays it.
    if (removed > 0)
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    // The delete is already committed, so the count stands even if a reader held up the
    // checkpoint.
    return removed;
}

} // namespace readerdesk
