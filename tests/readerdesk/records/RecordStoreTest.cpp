// The records database, its exports and readerdesk-records, without a window.
#include "records/RecordStore.h"
#include "Emulation.h"
#include "RecordsTestKit.h"
#include "records/CardExpiry.h"
#include "records/RecordExport.h"
#include "records/RecordSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>

#include <sqlite3.h>

#include <csignal>
#include <sys/stat.h>

namespace {

using namespace readerdesk;

const QDateTime kNoon(QDate(2027, 1, 5), QTime(12, 0), Qt::OffsetFromUTC, 8 * 3600);

class RecordStoreTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(RecordStore::fileName()); }
    // readerdesk-records on the records of `dir`; its standard output, and its exit code.
    QByteArray tool(const QStringList &args, int *code = nullptr, QByteArray *err = nullptr) {
        Child p(QStringLiteral(READERDESK_RECORDS_TOOL), args, true,
                {QStringLiteral("READERDESK_WORK_DIR=") + dir.path()});
        EXPECT_TRUE(p.started());
        const int exit = p.finish(30000 * int(readerdesk::test::timeFactor()));
        if (code != nullptr)
            *code = exit;
        if (err != nullptr)
            *err = p.err;
        return p.out;
    }
    QTemporaryDir dir;
};

TEST(RecordValues, MaskingExpiryAndSettings) {
    const struct {
        const char *number, *masked;
    } masks[] = {{"110101199001011234", "110101********1234"},
                 {"11010119900101123X", "110101********123X"},
                 {"USA310012345678", "USA310*****5678"},
                 {"12345678901", "123456*8901"},
                 {"1234567890", "**********"},
                 {"", ""}};
    for (const auto &m : masks)
        EXPECT_EQ(maskDocumentNumber(QString::fromUtf8(m.number)), QString::fromUtf8(m.masked))
            << m.number;

    const QDate day(2027, 1, 5);
    const struct {
        const char *until;
        std::optional<bool> expired;
    } ends[] = {{"20270104", true},         {"20270105", false}, {"20400101", false},
                {"长期", std::nullopt},     {"", std::nullopt},  {"2027010", std::nullopt},
                {"20271399", std::nullopt}, {" 20260101 ", true}};
    for (const auto &e : ends)
        EXPECT_EQ(expiredOn(QString::fromUtf8(e.until), day), e.expired) << e.until;

    const struct {
        const char *mode, *days;
        RecordSettings::Mode expected;
        int expectedDays;
        int problems;
    } settings[] = {{"", "", RecordSettings::Off, 30, 0},
                    {"off", "", RecordSettings::Off, 30, 0},
                    {"results", "7", RecordSettings::Results, 7, 0},
                    {" full ", "", RecordSettings::Full, 30, 0},
                    {"FULL", "", RecordSettings::Off, 30, 1},
                    {"yes", "", RecordSettings::Off, 30, 1},
                    {"results", "0", RecordSettings::Results, 30, 1},
                    {"results", "-3", RecordSettings::Results, 30, 1},
                    {"full", "3651", RecordSettings::Full, 30, 1},
                    {"results", "ten", RecordSettings::Results, 30, 1}};
    for (const auto &s : settings) {
        QStringList problems;
        const RecordSettings got =
            RecordSettings::parse(QString::fromUtf8(s.mode), QString::fromUtf8(s.days), &problems);
        EXPECT_EQ(got.mode, s.expected) << s.mode << " " << s.days;
        EXPECT_EQ(got.days, s.expectedDays) << s.mode << " " << s.days;
        EXPECT_EQ(problems.size(), s.problems) << problems.join('\n').toStdString();
    }
}

// Created 0600 from the first byte whatever the umask, and so are the log and index files.
TEST_F(RecordStoreTest, FilesArePrivate) {
    const mode_t old = ::umask(022);
    RecordStore store;
    ASSERT_TRUE(store.open(path(), RecordStore::Open::CreateIfMissing))
        << store.error().toStdString();
    ASSERT_GT(store.add(fullRecord(kNoon)), 0) << store.error().toStdString();
    ::umask(old);
    for (const QString &file : {path(), path() + "-wal", path() + "-shm"})
        EXPECT_EQ(fileMode(file), 0600) << file.toStdString();

    // The schema version is kept; a newer database than this program knows is refused.
    store.close();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path().toLocal8Bit().constData(), &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), RecordStore::kSchemaVersion);
    sqlite3_finalize(st);
    sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_FALSE(store.open(path(), RecordStore::Open::ExistingOnly));
    EXPECT_NE(store.error().indexOf("newer"), -1) << store.error().toStdString();

    // Asked for an existing database only, nothing is made.
    const QString absent = dir.filePath("other.db");
    EXPECT_FALSE(store.open(absent, RecordStore::Open::ExistingOnly));
    EXPECT_FALSE(QFile::exists(absent));
}

// A writer killed in the middle of its writes: the database opens, and every record whose
// commit had returned is there and complete.
TEST_F(RecordStoreTest, KilledWriterLosesNoCompletedRecord) {
    Child writer(QStringLiteral(READERDESK_CRASH_WRITER), {path()});
    ASSERT_TRUE(writer.started());
    QList<qint64> completed;
    int taken = 0; // bytes of writer.out made into ids
    const auto take = [&] {
        int end;
        while ((end = writer.out.indexOf('\n', taken)) >= 0) {
            completed << writer.out.mid(taken, end - taken).toLongLong();
            taken = end + 1;
        }
    };
    const auto deadline =
        std::chrono::steady_clock::now() + readerdesk::test::scaled(std::chrono::seconds(60));
    while (completed.size() < 300 && std::chrono::steady_clock::now() < deadline &&
           writer.readOutput(100))
        take();
    writer.kill();
    writer.finish();
    take();
    ASSERT_GE(completed.size(), 300) << writer.err.toStdString();

    RecordStore store;
    ASSERT_TRUE(store.open(path(), RecordStore::Open::ExistingOnly)) << store.error().toStdString();
    for (const qint64 id : qAsConst(completed)) {
        Record r;
        ASSERT_TRUE(store.find(id, r)) << id;
        EXPECT_EQ(r.fingerprint, "match") << id;
        EXPECT_EQ(r.photo.size(), 8000) << id;
    }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path().toLocal8Bit().constData(), &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// CSV as spreadsheets read it: a BOM, quotes where a field needs them (doubled inside).
TEST(RecordCsv, QuotesWhatNeedsIt) {
    const struct {
        const char *text, *field;
    } fields[] = {{"张三", "张三"},
                  {"SMITH, JOHN", "\"SMITH, JOHN\""},
                  {"O\"Brien", "\"O\"\"Brien\""},
                  {"两行\n地址", "\"两行\n地址\""},
                  {"cr\rhere", "\"cr\rhere\""},
                  {"", ""}};
    for (const auto &f : fields)
        EXPECT_EQ(csvField(QString::fromUtf8(f.text)), QString::fromUtf8(f.field)) << f.text;

    Record r = fullRecord(kNoon, QStringLiteral("SMITH, \"JJ\""));
    r.id = 7;
    r.fingerprint = QStringLiteral("match");
    r.score = 0.853;
    r.finger = QStringLiteral("右手拇指");
    const QByteArray csv = recordsCsv({r});
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"
                               "id,time,kind,name,id_number,fingerprint,score,"
                               "finger,expired,name_en,sex,"));
    const QList<QByteArray> lines = csv.mid(3).split('\n');
    ASSERT_EQ(lines.size(), 3); // header, the record, and nothing after the last CR LF
    EXPECT_TRUE(lines[0].endsWith('\r'));
    EXPECT_EQ(
        QString::fromUtf8(lines[1]),
        QStringLiteral("7,2027-01-05T12:00:00+08:00,resident,\"SMITH, \"\"JJ\"\"\","
                       "110101199001011234,match,0.85,右手拇指,false,,男,汉,19900101,"
                       "北京市东城区景山前街4号,北京市公安局东城分局,20200101,20400101,,,,\r"));
    EXPECT_TRUE(lines[2].isEmpty());
}

// The command on records of two days: list (newest first, as JSON with its keys), a span of
// days, export, copy and purge.
TEST_F(RecordStoreTest, TheCommand) {
    {
        RecordStore store;
        ASSERT_TRUE(store.open(path(), RecordStore::Open::CreateIfMissing));
        Record results;
        results.time = kNoon.addDays(-1);
        results.kind = QStringLiteral("permit");
        results.name = QStringLiteral("陈大文");
        results.idNumber = maskDocumentNumber(QStringLiteral("810000199001011234"));
        results.fingerprint = QStringLiteral("no_templates");
        ASSERT_EQ(store.add(results), 1);
        Record full = fullRecord(kNoon.toUTC());
        ASSERT_EQ(store.add(full), 2);
        ASSERT_TRUE(store.complete(2, "match", 0.85, QStringLiteral("右手拇指")));
    }
    int code = -1;
    const QJsonArray listed = QJsonDocument::fromJson(tool({"list", "--json"}, &code)).array();
    EXPECT_EQ(code, 0);
    ASSERT_EQ(listed.size(), 2);
    const QJsonObject newest = listed[0].toObject();
    EXPECT_EQ(newest.keys(), QStringList({"expired", "finger", "fingerprint", "id", "id_number",
                                          "kind", "name", "score", "time"}));
    EXPECT_EQ(newest.value("id").toInt(), 2);
    EXPECT_EQ(newest.value("time").toString(), "2027-01-05T04:00:00+00:00");
    EXPECT_EQ(newest.value("fingerprint").toString(), "match");
    EXPECT_DOUBLE_EQ(newest.value("score").toDouble(), 0.85);
    EXPECT_EQ(newest.value("expired"), QJsonValue(false));
    const QJsonObject older = listed[1].toObject();
    EXPECT_EQ(older.value("time").toString(), "2027-01-04T12:00:00+08:00");
    EXPECT_EQ(older.value("id_number").toString(), "810000********1234");
    EXPECT_EQ(older.value("score"), QJsonValue());
    EXPECT_EQ(older.value("finger"), QJsonValue());
    EXPECT_EQ(older.value("expired"), QJsonValue());

    const QByteArray oneDay = tool({"list", "--since", "2027-01-05", "--until", "2027-01-05"});
    EXPECT_EQ(oneDay.count('\n'), 2) << oneDay.toStdString(); // the header and record 2
    EXPECT_NE(oneDay.indexOf("\n2\t"), -1) << oneDay.toStdString();

    const QString csv = dir.filePath("out.csv");
    tool({"export", "--csv", csv}, &code);
    EXPECT_EQ(code, 0);
    QFile exported(csv);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll().count("\r\n"), 3);
    EXPECT_EQ(fileMode(csv), 0600);

    const QString pdf = dir.filePath("copy.pdf");
    QByteArray err;
    tool({"copy", "2", pdf}, &code, &err);
    EXPECT_EQ(code, 0) << err.toStdString();
    const QString text = pdfText(pdf);
    if (text.isNull()) {
        std::cout << "pdftotext not installed (poppler-utils): the copy's text is not checked\n";
    } else {
        EXPECT_TRUE(text.contains(QStringLiteral("张三"))) << text.toStdString();
        EXPECT_TRUE(text.contains("110101199001011234")) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("仅供"))) << text.toStdString();
    }
    tool({"copy", "1", dir.filePath("results.pdf")}, &code, &err);
    EXPECT_EQ(code, 1) << "a results record has no card to copy";
    EXPECT_FALSE(QFile::exists(dir.filePath("results.pdf")));

    const struct {
        QStringList args;
    } wrong[] = {{{"list", "--since", "5.1.2027"}},
                 {{"list", "--before", "2027-01-01"}},
                 {{"export"}},
                 {{"copy", "x", "a.pdf"}},
                 {{"frobnicate"}}};
    for (const auto &w : wrong) {
        tool(w.args, &code);
        EXPECT_EQ(code, 2) << w.args.join(' ').toStdString();
    }

    tool({"purge", "--before", "2027-01-05"}, &code, &err);
    EXPECT_EQ(code, 0);
    EXPECT_NE(err.indexOf("1 records removed"), -1) << err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(tool({"list", "--json"})).array().size(), 1);
    tool({"purge"}, &code);
    EXPECT_EQ(QJsonDocument::fromJson(tool({"list", "--json"})).array().size(), 0);

    // Where no station kept records, nothing is made.
    QTemporaryDir empty;
    Child p(QStringLiteral(READERDESK_RECORDS_TOOL), {"list", "--json"}, true,
            {QStringLiteral("READERDESK_WORK_DIR=") + empty.path()});
    EXPECT_EQ(p.finish(), 0);
    EXPECT_TRUE(QDir(empty.path()).isEmpty());
}

} // namespace
