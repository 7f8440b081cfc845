/*
 * Builds sample records, reads back PDF text and file modes, and runs child processes whose output
 * the tests inspect. A child is spawned with its standard output and error on two pipes, which are
 * polled together into `out` and `err`; a descriptor of -1 marks a pipe that has ended or was
 * never opened. The exit code is known only after finish() has reaped the child, and the
 * destructor does that for a child left running.
 */
#include "RecordsTestKit.h"

#include "Deadline.h"
#include "Emulation.h"

#include <QStandardPaths>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char **environ;

// Name and number go both into the record's own members and into `fields`, so the two agree.
// Fingerprint result, score and photo keep their defaults, as for a card not yet checked.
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
    Child p(QStringLiteral("pdftotext"),
            {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}, false);
    p.finish();
    // Standard error is appended so that a failed conversion explains itself in a test's message;
    // the result is therefore not null once the tool was found.
    return QString::fromUtf8(p.out) + QStringLiteral("\n(pdftotext: ") + QString::fromUtf8(p.err) +
           QLatin1Char(')');
}

int fileMode(const QString &path) {
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0)
        return -1;
    // Drops the file type bits: a regular file's 0100644 becomes 0644.
    return int(st.st_mode & 07777);
}

Child::Child(const QString &program, const QStringList &args, bool ours,
             const QStringList &environment) {
    std::vector<std::string> argv = ours ? readerdesk::test::programArgv(program.toStdString())
                                         : std::vector<std::string>{program.toStdString()};
    for (const QString &arg : args)
        argv.push_back(arg.toStdString());
    std::vector<std::string> env =
        ours ? readerdesk::test::programEnvironment() : std::vector<std::string>();
    if (!ours)
        for (char **e = environ; *e != nullptr; ++e)
            env.emplace_back(*e);
    // In front, so that they win over the same names inherited (getenv takes the first).
    for (int i = environment.size() - 1; i >= 0; --i)
        env.insert(env.begin(), environment[i].toStdString());
    // These pointers refer into the strings of `argv` and `env`, so neither vector may change
    // before the spawn. Both arrays must end in a null pointer.
    std::vector<char *> argvp, envp;
    for (std::string &a : argv)
        argvp.push_back(a.data());
    argvp.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 as 1
    // and 2 stay open there.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawnp(&pid, argvp[0], &actions, nullptr, argvp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // With this process's write ends closed, end of file arrives once the last copy on the child's
    // side is gone.
    m_out = out[0];
    m_err = err[0];
    // posix_spawnp returns an error number on failure; m_pid then stays -1 and started() is false.
    if (spawned == 0)
        m_pid = pid;
}

Child::~Child() {
    // A deadline of 0 has already passed, so a child still holding a pipe is killed, then reaped.
    if (m_pid > 0 && !m_done)
        finish(0);
    if (m_out >= 0)
        ::close(m_out);
    if (m_err >= 0)
        ::close(m_err);
}

void Child::drain(int ms) {
    // poll ignores a negative descriptor and reports no events for it, so an ended pipe can stay
    // in the array.
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    if (::poll(fds, 2, ms) <= 0)
        return;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP)) == 0 || fds[i].fd < 0)
            continue;
        // One read per ready pipe, so the call does not block waiting for more. End of file or an
        // error closes the pipe.
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
            (i == 0 ? out : err).append(buffer, int(got));
        } else {
            ::close(fds[i].fd);
            (i == 0 ? m_out : m_err) = -1;
        }
    }
}

bool Child::readOutput(int ms) {
    if (m_out < 0)
        return false;
    drain(ms);
    return m_out >= 0;
}

void Child::kill() {
    // Never kill(0) or kill(-1): only a child that was started.
    if (m_pid > 0 && !m_done)
        ::kill(m_pid, SIGKILL);
}

int Child::finish(int ms) {
    if (m_pid <= 0 || m_done)
        return m_code;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Both pipes are emptied while waiting, since a child blocked on a full pipe would never exit.
    while (m_out >= 0 || m_err >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            kill();
            break;
        }
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        if (::poll(fds, 2, int(left)) > 0)
            drain(0);
    }
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    // A descendant that kept the pipes would hold them open: the test says so and goes on.
    readerdesk::test::Deadline drained(std::chrono::seconds(5), "the end of the child's output");
    while ((m_out >= 0 || m_err >= 0) && !drained.passed())
        drain(10);
    // Once reaped, the pid may be reused; this flag stops later signals and makes a repeated
    // finish() return the stored code.
    m_done = true;
    m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_code;
}
