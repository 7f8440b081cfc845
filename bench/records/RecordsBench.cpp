// The records of reads at 10,000 records kept in full (photo included): readerdesk-records
// list, list --json and export --csv, each as a whole process from start to exit, median of
// the runs; and, for information, the time to write one record and complete it.
//
//   readerdesk-bench-records <readerdesk-records> [--records N] [--runs R]
#include "BenchReport.h"
#include "BenchWorkDir.h"

#include <records/RecordStore.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "readerdesk-bench-records: %s\n", what.c_str());
    std::exit(1);
}

// One run of the command; its wall time in seconds.
double timed(const QString &tool, const QStringList &args, const QString &workDir) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("READERDESK_WORK_DIR"), workDir);
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    const double t0 = bench::monotonicSeconds();
    p.start(tool, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        fail("readerdesk-records " + args.join(' ').toStdString() +
             " failed: " + p.readAllStandardError().toStdString());
    return bench::monotonicSeconds() - t0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        fail("usage: readerdesk-bench-records <readerdesk-records> [--records N] [--runs R]");
    // Made absolute before the working directory changes.
    const QString tool = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    int count = 10000, runs = 5;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc)
            count = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            fail("usage: readerdesk-bench-records <readerdesk-records> [--records N] [--runs R]");
    }
    bench::WorkDir workDir;
    const QString dir = QDir::currentPath();

    // A photo as the window keeps one: 102 x 126, PNG; shades with grain, which a scanned
    // portrait has and which keeps the PNG about as large as one.
    QImage photo(102, 126, QImage::Format_RGB32);
    quint32 grain = 12345;
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            grain = grain * 1664525u + 1013904223u;
            const int g = int(grain >> 27);
            photo.setPixel(x, y, qRgb(120 + x + g, 90 + y / 2 + g, 80 + g));
        }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG", 70);

    readerdesk::RecordStore store;
    if (!store.open(dir + QStringLiteral("/records.db"),
                    readerdesk::RecordStore::Open::CreateIfMissing))
        fail(store.error().toStdString());
    const QDateTime start = QDateTime::currentDateTime().addDays(-20);
    std::vector<double> writes;
    writes.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        readerdesk::Record r;
        r.time = start.addSecs(i * 120);
        r.kind = QStringLiteral("resident");
        r.name = QStringLiteral("测试%1").arg(i);
        const QString number = QStringLiteral("1101011990%1").arg(i, 8, 10, QLatin1Char('0'));
        r.idNumber = number;
        r.expired = false;
        r.fields = {{"name", r.name},
                    {"sex", QStringLiteral("男")},
                    {"ethnicity", "汉"},
                    {"birth_date", "19900101"},
                    {"address", QStringLiteral("北京市东城区景山前街4号")},
                    {"id_number", number},
                    {"issuing_authority", "北京市公安局东城分局"},
                    {"valid_from", "20200101"},
                    {"valid_until", "20400101"}};
        r.photo = png;
        const double t0 = bench::monotonicSeconds();
        const qint64 id = store.add(r);
        if (id == 0 ||
            !store.complete(id, QStringLiteral("match"), 0.91, QStringLiteral("右手拇指")))
            fail(store.error().toStdString());
        writes.push_back(bench::monotonicSeconds() - t0);
    }
    store.close();
    const double size = double(QFileInfo(dir + QStringLiteral("/records.db")).size()) / 1048576.0;

    const QString csv = dir + QStringLiteral("/out.csv");
    const struct {
        const char *figure;
        QStringList args;
    } commands[] = {{"Records: list", {"list"}},
                    {"Records: list --json", {"list", "--json"}},
                    {"Records: export --csv", {"export", "--csv", csv}}};
    const std::string conditions =
        std::to_string(count) + " records kept in full (photo PNG " + std::to_string(png.size()) +
        " bytes)" + bench::format(", database %.1f MiB", size) +
        "; readerdesk-records as a whole process, start to exit, "
        "output to /dev/null (export: to a file); median of " +
        std::to_string(runs) + " runs; " + bench::format("load average %.1f", bench::loadAverage());
    for (const auto &c : commands) {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r)
            times.push_back(timed(tool, c.args, dir));
        const double median = bench::quantile(times, 0.5);
        bench::printRow(c.figure, bench::format("%.0f ms median", median * 1e3),
                        "< 1000 ms at 10,000 records",
                        count >= 10000 ? bench::met(median < 1.0) : "-", conditions);
    }
    bench::printRow("Records: one card written and its check completed",
                    bench::format("%.2f ms median", bench::quantile(writes, 0.5) * 1e3) +
                        bench::format(", p99 %.2f ms", bench::quantile(writes, 0.99) * 1e3),
                    "-", "-",
                    "two commits, each synced (WAL, synchronous FULL), on the writer's thread in "
                    "the station, never the window's; " +
                        std::to_string(count) + " records, on the file system of " +
                        "the temporary directory");
    return 0;
}
