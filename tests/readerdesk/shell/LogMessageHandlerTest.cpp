/*
 * Checks the log handler by comparing the bytes of the day's file with the exact lines expected.
 * Messages reach it either through logRaw, which calls it directly, or through Qt once it is
 * installed. The fixture puts a fixed clock in place before each test and takes handler and clock
 * away afterwards; tests move the time by setting g_now. Paths are relative and whole files are
 * compared, so a test needs a working directory without a Log left by another.
 */
#include "shell/LogMessageHandler.h"

#include <DirectoryOverride.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The time both clocks return. It has no lock: the test with two threads leaves it unchanged while
// they run.
QDateTime g_now;
QDateTime fixedClock() {
    return g_now;
}

// A clock that itself raises a message: it runs inside the handler.
QDateTime reentrantClock() {
    qWarning("raised inside the handler");
    return g_now;
}

// Opened without text mode, so the \r\n endings are compared as written. A file that cannot be
// opened gives a marker, which tells it from an empty one.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Calling the handler directly lets a test pass QtFatalMsg, which would end the process if raised
// through Qt, and kinds Qt does not define. The default line and function appear as "Line(0)
// Fun()".
void logRaw(QtMsgType type, const QString &text, int line = 0, const char *function = nullptr) {
    const QMessageLogContext context(nullptr, line, function, nullptr);
    LogMessageHandler(type, context, text);
}

class LogMessageHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One-digit parts and the half second show the format: the file name has 03-05, and
        // 14:07:09.500 is logged as 14:07:09, cut and not rounded.
        g_now = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 500));
        readerdesk::setLogClock(&fixedClock);
    }
    void TearDown() override {
        qInstallMessageHandler(nullptr);
        readerdesk::setLogClock(nullptr);
    }
    const QString dayFile = QStringLiteral("Log/log_2024-03-05.log");
};

TEST_F(LogMessageHandlerTest, WritesOneLinePerKindByteForByte) {
    struct Case {
        QtMsgType type;
        const char *expected;
    };
    const Case cases[] = {
        {QtDebugMsg, "[Debug]  Line(0) Fun() (14:07:09) text\r\n"},
        {QtWarningMsg, "[Warning]  Line(0) Fun() (14:07:09) text\r\n"},
        {QtCriticalMsg, "[Critical]  Line(0) Fun() (14:07:09) text\r\n"},
        {QtFatalMsg, "[Fatal]  Line(0) Fun() (14:07:09) text\r\n"},
        {QtInfoMsg, "[Info]  Line(0) Fun() (14:07:09) text\r\n"},
        // A kind the table does not know has no level word: the line starts with the blank.
        {static_cast<QtMsgType>(7), " Line(0) Fun() (14:07:09) text\r\n"},
    };
    // All seven lines go to one file and are compared once, which also checks their order and that
    // nothing else is written.
    QByteArray expected;
    for (const Case &c : cases) {
        logRaw(c.type, QStringLiteral("text"));
        expected += c.expected;
    }
    // Source context, when a message carries one.
    logRaw(QtDebugMsg, QStringLiteral("text"), 42, "void f(int)");
    expected += "[Debug]  Line(42) Fun(void f(int)) (14:07:09) text\r\n";

    EXPECT_EQ(readFile(dayFile), expected);
}

TEST_F(LogMessageHandlerTest, InstalledHandlerLogsQtMessagesWithoutSourceContext) {
    qInstallMessageHandler(LogMessageHandler);
    // The stream puts a blank between its items and hands over the text when the statement ends,
    // so this line is written before the warning.
    qDebug() << "wlt" << 0;
    qWarning("warned");
    qInstallMessageHandler(nullptr);

    EXPECT_EQ(readFile(dayFile), QByteArray("[Debug]  Line(0) Fun() (14:07:09) wlt 0\r\n"
                                            "[Warning]  Line(0) Fun() (14:07:09) warned\r\n"));
}

// Chained QString::arg calls would replace markers inside a message inserted early; the text here
// has to come through unchanged.
TEST_F(LogMessageHandlerTest, PlaceholdersInTheMessageStayAsWritten) {
    logRaw(QtDebugMsg, QStringLiteral("%1 %4 %2%3 100%"));
    EXPECT_EQ(readFile(dayFile),
              QByteArray("[Debug]  Line(0) Fun() (14:07:09) %1 %4 %2%3 100%\r\n"));
}

TEST_F(LogMessageHandlerTest, CreatesTheLogDirectoryAndAppendsToTheDayFile) {
    ASSERT_FALSE(QDir(QStringLiteral("Log")).exists());
    logRaw(QtDebugMsg, QStringLiteral("first"));
    ASSERT_TRUE(QDir(QStringLiteral("Log")).exists());

    // An existing directory and file are used as they are: content kept, line appended.
    QFile file(dayFile);
    // Closed again before the next message, so that these bytes are in the file when "second" is
    // appended.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("kept by hand\n");
    file.close();
    logRaw(QtDebugMsg, QStringLiteral("second"));

    EXPECT_EQ(readFile(dayFile), QByteArray("[Debug]  Line(0) Fun() (14:07:09) first\r\n"
                                            "kept by hand\n"
                                            "[Debug]  Line(0) Fun() (14:07:09) second\r\n"));
    EXPECT_EQ(QDir(QStringLiteral("Log")).entryList(QDir::Files).size(), 1);
}

TEST_F(LogMessageHandlerTest, MessagesEitherSideOfMidnightGoToTwoFiles) {
    // The two times are 200 ms apart. The date chooses the file, and 23:59:59.900 must not round
    // up into the new year.
    g_now = QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 900));
    logRaw(QtDebugMsg, QStringLiteral("old year"));
    g_now = QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 100));
    logRaw(QtDebugMsg, QStringLiteral("new year"));

    EXPECT_EQ(readFile(QStringLiteral("Log/log_2023-12-31.log")),
              QByteArray("[Debug]  Line(0) Fun() (23:59:59) old year\r\n"));
    EXPECT_EQ(readFile(QStringLiteral("Log/log_2024-01-01.log")),
              QByteArray("[Debug]  Line(0) Fun() (00:00:00) new year\r\n"));
}

// The day's file stays open between lines: a line must still land in the file the path
// names, and be there before the next message comes.
TEST_F(LogMessageHandlerTest, LinesFollowTheFileThePathNames) {
    logRaw(QtDebugMsg, QStringLiteral("first"));
    EXPECT_EQ(readFile(dayFile), QByteArray("[Debug]  Line(0) Fun() (14:07:09) first\r\n"));

    // Removed, with its directory, as a cleanup might do.
    ASSERT_TRUE(QDir(QStringLiteral("Log")).removeRecursively());
    // A handler still writing through its old open file would lose this line with the removed
    // file.
    logRaw(QtDebugMsg, QStringLiteral("second"));
    EXPECT_EQ(readFile(dayFile), QByteArray("[Debug]  Line(0) Fun() (14:07:09) second\r\n"));

    // Replaced by another file of the same name.
    const QString aside = QStringLiteral("Log/aside.log");
    // A file that is open keeps its identity when renamed, so a stale handle would send "third" to
    // aside.log; the check on aside expects only "second" there.
    ASSERT_TRUE(QFile::rename(dayFile, aside));
    QFile replacement(dayFile);
    ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
    replacement.write("new\n");
    replacement.close();
    logRaw(QtDebugMsg, QStringLiteral("third"));
    EXPECT_EQ(readFile(dayFile), QByteArray("new\n[Debug]  Line(0) Fun() (14:07:09) third\r\n"));
    EXPECT_EQ(readFile(aside), QByteArray("[Debug]  Line(0) Fun() (14:07:09) second\r\n"));

    // Another working directory: the lines go to its own Log.
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("elsewhere")));
    const QString home = QDir::currentPath();
    // The relative log path now resolves below elsewhere, although the file open so far belongs to
    // the former directory.
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral("elsewhere")));
    logRaw(QtDebugMsg, QStringLiteral("fourth"));
    ASSERT_TRUE(QDir::setCurrent(home));
    EXPECT_EQ(readFile(QStringLiteral("elsewhere/") + dayFile),
              QByteArray("[Debug]  Line(0) Fun() (14:07:09) fourth\r\n"));
    // Back home, the line must follow "third" in the first directory's file and not go on in
    // elsewhere.
    logRaw(QtDebugMsg, QStringLiteral("fifth"));
    EXPECT_EQ(readFile(dayFile), QByteArray("new\n[Debug]  Line(0) Fun() (14:07:09) third\r\n"
                                            "[Debug]  Line(0) Fun() (14:07:09) fifth\r\n"));
}

TEST_F(LogMessageHandlerTest, TwoThreadsLoggingAtOnceWriteWholeLines) {
    constexpr int kPerThread = 300;
    // Long lines make it likelier that writes mixed between the threads show up.
    const QString padding(200, QLatin1Char('x'));
    auto logMany = [&](char who) {
        for (int i = 0; i < kPerThread; ++i)
            logRaw(QtDebugMsg,
                   QStringLiteral("%1-%2-%3").arg(QLatin1Char(who)).arg(i).arg(padding));
    };
    std::thread a(logMany, 'a');
    std::thread b(logMany, 'b');
    a.join();
    b.join();

    const QList<QByteArray> lines = readFile(dayFile).split('\n');
    // 600 lines each end in \n, so the split gives 601 parts; the \r stays on each line and the
    // pattern asks for it.
    ASSERT_EQ(lines.size(), 2 * kPerThread + 1); // the last split part is empty
    EXPECT_TRUE(lines.last().isEmpty());
    const QRegularExpression whole(
        QStringLiteral("^\\[Debug\\]  Line\\(0\\) Fun\\(\\) \\(14:07:09\\) "
                       "([ab])-(\\d+)-x{200}\\r$"));
    // The next number expected from a and from b. The order between the threads is open: a-0, b-0,
    // b-1, a-1 passes, while a-1 before a-0 fails.
    int next[2] = {0, 0};
    for (int i = 0; i < 2 * kPerThread; ++i) {
        const auto match = whole.match(QString::fromLatin1(lines[i]));
        ASSERT_TRUE(match.hasMatch()) << "line " << i << ": " << lines[i].constData();
        // Each thread's lines arrive complete and in the order it raised them.
        const int who = match.captured(1) == QLatin1String("a") ? 0 : 1;
        EXPECT_EQ(match.captured(2).toInt(), next[who]++);
    }
    EXPECT_EQ(next[0], kPerThread);
    EXPECT_EQ(next[1], kPerThread);
}

TEST_F(LogMessageHandlerTest, ReadOnlyWorkingDirectoryLosesLinesWithoutFailing) {
    dropDirectoryOverride();
    // Only the right to write is taken away; the directory can still be entered and searched,
    // which the check for Log needs.
    ASSERT_TRUE(QFile::setPermissions(QDir::currentPath(), QFile::ReadOwner | QFile::ExeOwner |
                                                               QFile::ReadUser | QFile::ExeUser));
    // Some users, such as root, are not bound by permission bits. The probe finds this out by
    // trying, since the test would then prove nothing.
    if (QDir().mkdir(QStringLiteral("probe"))) {
        QDir().rmdir(QStringLiteral("probe"));
        GTEST_SKIP() << "the working directory stays writable for this user";
    }

    logRaw(QtDebugMsg, QStringLiteral("lost"));
    logRaw(QtWarningMsg, QStringLiteral("lost too"));

    EXPECT_FALSE(QDir(QStringLiteral("Log")).exists());
}

TEST_F(LogMessageHandlerTest, LineIsLostWhenLogIsNotADirectory) {
    QFile blocker(QStringLiteral("Log"));
    // An empty plain file takes the name Log, so neither the directory nor a day file below it can
    // be created. Its size must still be 0 afterwards.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    logRaw(QtDebugMsg, QStringLiteral("lost"));

    EXPECT_EQ(QFileInfo(QStringLiteral("Log")).size(), 0);
}

TEST_F(LogMessageHandlerTest, MessageRaisedInsideTheHandlerGoesToStandardError) {
    qInstallMessageHandler(LogMessageHandler);
    // The handler asks this clock for the time while it handles "outer", so the warning arrives
    // before the first call has returned.
    readerdesk::setLogClock(&reentrantClock);

    ::testing::internal::CaptureStderr();
    qDebug("outer");
    const std::string err = ::testing::internal::GetCapturedStderr();
    qInstallMessageHandler(nullptr);

    EXPECT_NE(err.find("raised inside the handler"), std::string::npos) << err;
    // The outer message is still logged, once, and the inner one leaves no line in the file.
    EXPECT_EQ(readFile(dayFile), QByteArray("[Debug]  Line(0) Fun() (14:07:09) outer\r\n"));
}

} // namespace
