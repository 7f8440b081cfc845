#include "RecordsTestKit.h"

#include "Emulation.h"

#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

readerdesk::Record fullRecord(const QDateTime &time, const QString &name, const QString &number) {
    readerdesk::Record r;
    r.time = time;
    r.kind = QStringLiteral("resident");
    r.name = name;
    r.idNumber = number;
    r.expired = false;
    r.fields = {{"name", name},
                {"sex", QStringLiteral("男")},
                {"ethnicity", QStringLiteral("汉")},
                {"birth_date", "19900101"},
                {"address", QStringLiteral("北京市东城区景山前街4号")},
                {"id_number", number},
                {"issuing_authority", QStringLiteral("北京市公安局东城分局")},
                {"valid_from", "20200101"},
                {"valid_until", "20400101"}};
    return r;
}

QString pdfText(const QString &pdf) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        return QString();
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()) + QStringLiteral("\n(pdftotext: ") +
           QString::fromUtf8(p.readAllStandardError()) + QLatin1Char(')');
}

int fileMode(const QString &path) {
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

void startProgram(QProcess &process, const QString &program, const QStringList &args) {
    const std::vector<std::string> words = readerdesk::test::programArgv(program.toStdString());
    QStringList all;
    for (std::size_t i = 1; i < words.size(); ++i)
        all << QString::fromStdString(words[i]);
    process.start(QString::fromStdString(words.front()), all + args);
}
