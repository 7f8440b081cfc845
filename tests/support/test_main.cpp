/*
 * Runs the tests with a WorkDirListener appended, which GoogleTest then owns and deletes.
 */
#include "WorkDirListener.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new readerdesk::test::WorkDirListener);
    return RUN_ALL_TESTS();
}
