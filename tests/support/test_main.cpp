#include "WorkDirListener.h"

#include <gtest/gtest.h>

// A test program that links Qt sees its headers: its Qt warnings fail its tests too.
#if __has_include(<QtCore/qglobal.h>)
#include "QtMessageCheck.h"
#define READERDESK_TEST_QT_MESSAGES 1
#endif

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new readerdesk::test::WorkDirListener);
#ifdef READERDESK_TEST_QT_MESSAGES
    readerdesk::test::installQtMessageCheck();
#endif
    return RUN_ALL_TESTS();
}
