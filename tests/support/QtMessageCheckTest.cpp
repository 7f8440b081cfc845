// The check of the tests' Qt messages itself: what fails a test and what does not.
#include "QtMessageCheck.h"

#include <QThread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

using readerdesk::test::ExpectedMessage;

TEST(QtMessageCheck, UnexpectedWarningAndCriticalFailTheTestSayingWhat) {
    EXPECT_NONFATAL_FAILURE(qWarning("the reader went away on port %d", 1001),
                            "unexpected Qt warning");
    EXPECT_NONFATAL_FAILURE(qWarning("the reader went away on port %d", 1001),
                            "\"the reader went away on port 1001\"");
    EXPECT_NONFATAL_FAILURE(qCritical("no photo decoder"), "unexpected Qt critical");
}

TEST(QtMessageCheck, DebugAndInfoPass) {
    qDebug("wlt %d", 0);
    qInfo("a pass began");
}

TEST(QtMessageCheck, ExpectedWarningsPassFromAnyThreadWhileTheGuardLasts) {
    {
        ExpectedMessage expected(QStringLiteral("^port \\d+ does not answer$"));
        qWarning("port 1001 does not answer");
        QThread *other = QThread::create([] { qWarning("port 1002 does not answer"); });
        other->start();
        other->wait();
        delete other;
        EXPECT_EQ(expected.seen(), 2);
        // Only what matches, and only of its type.
        EXPECT_NONFATAL_FAILURE(qWarning("port 1001 answers"), "unexpected Qt warning");
        EXPECT_NONFATAL_FAILURE(qCritical("port 1001 does not answer"), "unexpected Qt critical");
    }
    EXPECT_NONFATAL_FAILURE(qWarning("port 1001 does not answer"), "unexpected Qt warning");
}

TEST(QtMessageCheck, ExpectedWarningThatNeverCameFails) {
    EXPECT_NONFATAL_FAILURE(ExpectedMessage(QStringLiteral("the scanner is gone")),
                            "no Qt warning matching \"the scanner is gone\" came");
}

} // namespace
