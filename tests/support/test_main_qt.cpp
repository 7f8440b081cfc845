#include "QtMessageCheck.h"
#include "WorkDirListener.h"

#include <QApplication>
#include <gtest/gtest.h>

// Widgets, signals across threads and QSignalSpy need an application object and its
// event loop; the tests run it on the offscreen platform set by CTest.
int main(int argc, char **argv) {
    // CTest lists the cases (gtest_discover_tests) without the test's environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new readerdesk::test::WorkDirListener);
    readerdesk::test::installQtMessageCheck();
    return RUN_ALL_TESTS();
}
