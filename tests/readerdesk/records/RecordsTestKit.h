#pragma once

#include "records/Record.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A record of a resident card as the full mode keeps it, read at `time`.
readerdesk::Record fullRecord(const QDateTime &time, const QString &name = QStringLiteral("张三"),
                              const QString &number = QStringLiteral("110101199001011234"));

// The text pdftotext finds in `pdf`; null when pdftotext (poppler-utils) is not installed.
QString pdfText(const QString &pdf);

// A child process of a test, started with posix_spawn (QProcess's clone with a pidfd is
// refused under qemu-user), its standard output and error on pipes.
class Child {
public:
    // One of our programs (through the emulator when the suite is emulated) when `ours`,
    // else a program of this machine found on PATH; `environment` adds NAME=value entries.
    Child(const QString &program, const QStringList &args, bool ours = true,
          const QStringList &environment = {});
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return m_pid > 0; }
    // Standard output that came within `ms`, appended to what came before; false once the
    // child closed it.
    bool readOutput(int ms);
    // Waits for the end (killing the child after `ms`); its exit code, -1 when killed.
    int finish(int ms = 30000);
    void kill();

    QByteArray out, err;

private:
    void drain(int ms);
    int m_pid = -1;
    int m_out = -1, m_err = -1;
    int m_code = -1;
    bool m_done = false;
};

// The mode bits of `path` (-1 when it does not exist).
int fileMode(const QString &path);
