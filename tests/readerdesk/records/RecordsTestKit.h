#pragma once

#include "records/Record.h"

#include <QString>
#include <QStringList>

class QProcess;

// A record of a resident card as the full mode keeps it, read at `time`.
readerdesk::Record fullRecord(const QDateTime &time, const QString &name = QStringLiteral("张三"),
                              const QString &number = QStringLiteral("110101199001011234"));

// The text pdftotext finds in `pdf`; null when pdftotext (poppler-utils) is not installed.
QString pdfText(const QString &pdf);

// Starts one of our programs (through the emulator when the suite is emulated).
void startProgram(QProcess &process, const QString &program, const QStringList &args);

// The mode bits of `path` (-1 when it does not exist).
int fileMode(const QString &path);
