// readerdesk-records: the records of reads the station kept in the user's working directory
// (READERDESK_WORK_DIR, else ${XDG_STATE_HOME:-~/.local/state}/readerdesk), listed,
// exported, copied and purged. See readerdesk-records(1).
#include "records/CardCopy.h"
#include "records/RecordExport.h"
#include "records/RecordStore.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace readerdesk;

namespace {

const char kUsage[] =
    "usage: readerdesk-records list [--since DATE] [--until DATE] [--json]\n"
    "       readerdesk-records export --csv FILE [--since DATE] [--until DATE]\n"
    "       readerdesk-records copy ID FILE.pdf\n"
    "       readerdesk-records purge [--before DATE]\n"
    "DATE is a day, YYYY-MM-DD, in local time: --since from its start, --until through its\n"
    "end, --before up to its start. The records are those of the working directory:\n"
    "READERDESK_WORK_DIR, else ${XDG_STATE_HOME:-~/.local/state}/readerdesk.\n";

void say(const QString &text) {
    std::fprintf(stderr, "readerdesk-records: %s\n", text.toLocal8Bit().constData());
}

int usage(const QString &problem = QString()) {
    if (!problem.isEmpty())
        say(problem);
    std::fputs(kUsage, stderr);
    return 2;
}

QString workDir() {
    const QString given = qEnvironmentVariable("READERDESK_WORK_DIR");
    if (!given.isEmpty())
        return QDir(given).absolutePath();
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is invalid and ignored, as the launcher does.
    if (!state.startsWith(QLatin1Char('/')))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/readerdesk");
}

bool day(const QString &text, QDate &date) {
    date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return date.isValid();
}

struct Options {
    QStringList positional;
    QDate since, until, before;
    QString csv;
    bool json = false;
};

// Options of `command`; false (said) on one it does not take.
bool parse(const QString &command, const QStringList &args, Options &o, QString &problem) {
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const auto value = [&](QString &out) {
            if (i + 1 >= args.size()) {
                problem = a + QStringLiteral(" needs a value");
                return false;
            }
            out = args[++i];
            return true;
        };
        QString v;
        if ((a == QLatin1String("--since") || a == QLatin1String("--until")) &&
            (command == QLatin1String("list") || command == QLatin1String("export"))) {
            if (!value(v))
                return false;
            if (!day(v, a == QLatin1String("--since") ? o.since : o.until)) {
                problem = QStringLiteral("not a day (YYYY-MM-DD): ") + v;
                return false;
            }
        } else if (a == QLatin1String("--before") && command == QLatin1String("purge")) {
            if (!value(v))
                return false;
            if (!day(v, o.before)) {
                problem = QStringLiteral("not a day (YYYY-MM-DD): ") + v;
                return false;
            }
        } else if (a == QLatin1String("--json") && command == QLatin1String("list")) {
            o.json = true;
        } else if (a == QLatin1String("--csv") && command == QLatin1String("export")) {
            if (!value(o.csv))
                return false;
        } else if (a.startsWith(QLatin1String("--")) && a.size() > 2) {
            problem = command + QStringLiteral(" takes no option ") + a;
            return false;
        } else {
            o.positional << a;
        }
    }
    return true;
}

RecordStore::Filter filterOf(const Options &o) {
    RecordStore::Filter filter;
    if (o.since.isValid())
        filter.since = o.since.startOfDay();
    if (o.until.isValid())
        filter.until = o.until.addDays(1).startOfDay();
    return filter;
}

// Writes `bytes` to `file` (standard output for "-"), private to the user.
bool writeOut(const QString &file, const QByteArray &bytes) {
    if (file == QLatin1String("-"))
        return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) ==
                   size_t(bytes.size()) &&
               std::fflush(stdout) == 0;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        say(file + QStringLiteral(": ") + out.errorString());
        return false;
    }
    return true;
}

int list(RecordStore &store, const Options &o) {
    if (!o.positional.isEmpty())
        return usage(QStringLiteral("list takes no argument ") + o.positional.first());
    QVector<Record> records;
    if (store.isOpen() && !store.list(filterOf(o), records)) {
        say(store.error());
        return 1;
    }
    if (o.json) {
        const QByteArray json = QJsonDocument(recordsJson(records)).toJson(QJsonDocument::Indented);
        return writeOut(QStringLiteral("-"), json) ? 0 : 1;
    }
    QString text = QStringLiteral("id\ttime\tkind\tname\tid_number\tfingerprint\tscore\tfinger\t"
                                  "expired\n");
    for (const Record &r : records) {
        const QString expired =
            r.expired ? (*r.expired ? QStringLiteral("yes") : QStringLiteral("no")) : QString();
        text +=
            QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\n")
                .arg(r.id)
                .arg(isoTime(r.time), r.kind, r.name, r.idNumber, r.fingerprint,
                     r.score ? QString::number(*r.score, 'f', 2) : QString(), r.finger, expired);
    }
    return writeOut(QStringLiteral("-"), text.toUtf8()) ? 0 : 1;
}

int exportCsv(RecordStore &store, const Options &o) {
    if (o.csv.isEmpty())
        return usage(QStringLiteral("export needs --csv FILE"));
    if (!o.positional.isEmpty())
        return usage(QStringLiteral("export takes no argument ") + o.positional.first());
    QVector<Record> records;
    if (store.isOpen() && !store.list(filterOf(o), records, true)) {
        say(store.error());
        return 1;
    }
    if (!writeOut(o.csv, recordsCsv(records)))
        return 1;
    if (o.csv != QLatin1String("-"))
        say(QStringLiteral("%1 records written to %2").arg(records.size()).arg(o.csv));
    return 0;
}

int copy(RecordStore &store, const Options &o) {
    if (o.positional.size() != 2)
        return usage(QStringLiteral("copy needs ID and FILE.pdf"));
    bool ok = false;
    const qint64 id = o.positional[0].toLongLong(&ok);
    if (!ok || id <= 0)
        return usage(QStringLiteral("not a record id: ") + o.positional[0]);
    Record record;
    if (!store.isOpen() || !store.find(id, record)) {
        say(store.error().isEmpty() || !store.isOpen() ? QStringLiteral("no record %1").arg(id)
                                                       : store.error());
        return 1;
    }
    if (!record.full()) {
        say(QStringLiteral("record %1 was kept without the card's fields (records in results "
                           "mode): there is nothing to copy")
                .arg(id));
        return 1;
    }
    QString error;
    if (!writeCardCopyPdf(record, o.positional[1], &error)) {
        say(o.positional[1] + QStringLiteral(": ") + error);
        return 1;
    }
    return 0;
}

int purge(RecordStore &store, const Options &o) {
    if (!o.positional.isEmpty())
        return usage(QStringLiteral("purge takes no argument ") + o.positional.first());
    const int removed =
        store.isOpen() ? store.purgeBefore(o.before.isValid() ? o.before.startOfDay() : QDateTime())
                       : 0;
    if (removed < 0) {
        say(store.error());
        return 1;
    }
    say(QStringLiteral("%1 records removed").arg(removed));
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    // What it writes (exports, copies) holds personal data: the user's alone.
    ::umask(077);
    // Never a window: the copy draws its fonts without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app;
    const bool drawing = argc > 1 && std::string(argv[1]) == "copy";
    if (drawing)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);

    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage();
    if (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const QString command = args.takeFirst();
    if (command != QLatin1String("list") && command != QLatin1String("export") &&
        command != QLatin1String("copy") && command != QLatin1String("purge"))
        return usage(QStringLiteral("unknown command ") + command);
    Options options;
    QString problem;
    if (!parse(command, args, options, problem))
        return usage(problem);

    const QString path = workDir() + QLatin1Char('/') + RecordStore::fileName();
    RecordStore store;
    if (!store.open(path, RecordStore::Open::ExistingOnly) && QFile::exists(path)) {
        say(store.error());
        return 1;
    }
    // No database: no records were kept here. Nothing is created; the store answers with
    // no records.
    if (command == QLatin1String("list"))
        return list(store, options);
    if (command == QLatin1String("export"))
        return exportCsv(store, options);
    if (command == QLatin1String("copy"))
        return copy(store, options);
    return purge(store, options);
}
