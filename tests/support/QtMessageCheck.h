#pragma once

#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

// Qt's warnings, criticals and fatals in the tests: each one fails the running test and is
// printed with where it came from, unless the test announced it first with an
// ExpectedMessage (as QTest::ignoreMessage does for Qt Test). Debug and info messages go on
// to the handler that was there before. The test programs' main() installs the check; a test
// may put a handler of its own in place for a while (the station's log handler, a collector):
// the check is back at the start of the next test.

namespace readerdesk::test {

// Installs the check and a GoogleTest listener that puts it back at every test's start.
void installQtMessageCheck();

// From its construction to its end, Qt messages of `type` whose text matches `pattern` are
// expected: they neither fail the test nor are printed. At its end the test fails if none
// came. Messages from other threads count too.
class ExpectedMessage {
public:
    explicit ExpectedMessage(const QString &pattern, QtMsgType type = QtWarningMsg);
    ~ExpectedMessage();
    ExpectedMessage(const ExpectedMessage &) = delete;
    ExpectedMessage &operator=(const ExpectedMessage &) = delete;

    // How many matching messages have come so far.
    int seen() const;

private:
    friend struct QtMessageExpectations;
    QRegularExpression m_pattern;
    QtMsgType m_type;
    int m_seen = 0; // under the expectations' lock
};

} // namespace readerdesk::test
