// The waits of tests that run a Qt event loop, in the manner of QTRY_COMPARE: each looks at
// its expression again and again, handling the events of the test's thread in between
// (queued signals, timers, deferred deletes), until it holds or the deadline has passed
// (kStationWait natively, or the _WITHIN timeout; scaled for an emulated suite). On failure it
// prints the expression, what was wanted and the last value it saw:
//
//   RD_TRY_EQ(text("label_14"), "读卡成功");        // fatal, as ASSERT_EQ
//   RD_TRY_GT(reports.size(), seen) << "polling goes on";
//   RD_EXPECT_TRY_TRUE(!fp.isRunning());           // not fatal, as EXPECT_TRUE
#pragma once

#include "Eventually.h"

#include <QString>
#include <QStringList>
#include <QTest>

#include <ostream>

// gtest prints a QString as its text.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os) {
    *os << '(' << list.join(QStringLiteral(", ")).toStdString() << ')';
}

namespace readerdesk::test::wait {

// QTest::qWaitFor: events are handled between two looks.
struct HandlingEvents {
    template <typename Predicate>
    bool operator()(Predicate &&predicate, std::chrono::milliseconds timeout) const {
        return QTest::qWaitFor(std::forward<Predicate>(predicate),
                               static_cast<int>(scaled(timeout).count()));
    }
};

} // namespace readerdesk::test::wait

#define RD_TRY_COMPARE_(relation, expression, wanted, timeout, on_failure)                         \
    RD_WAIT_COMPARE_(relation, ::readerdesk::test::wait::HandlingEvents{}, expression, wanted,     \
                     timeout, on_failure)
#define RD_TRY_TRUE_(condition, timeout, on_failure)                                               \
    RD_WAIT_TRUE_(::readerdesk::test::wait::HandlingEvents{}, condition, timeout, on_failure)

#define RD_TRY_EQ_WITHIN(expression, wanted, timeout)                                              \
    RD_TRY_COMPARE_(Eq, expression, wanted, timeout, GTEST_FATAL_FAILURE_)
#define RD_TRY_NE_WITHIN(expression, wanted, timeout)                                              \
    RD_TRY_COMPARE_(Ne, expression, wanted, timeout, GTEST_FATAL_FAILURE_)
#define RD_TRY_GT_WITHIN(expression, wanted, timeout)                                              \
    RD_TRY_COMPARE_(Gt, expression, wanted, timeout, GTEST_FATAL_FAILURE_)
#define RD_TRY_GE_WITHIN(expression, wanted, timeout)                                              \
    RD_TRY_COMPARE_(Ge, expression, wanted, timeout, GTEST_FATAL_FAILURE_)
#define RD_TRY_TRUE_WITHIN(condition, timeout)                                                     \
    RD_TRY_TRUE_(condition, timeout, GTEST_FATAL_FAILURE_)

#define RD_TRY_EQ(expression, wanted)                                                              \
    RD_TRY_EQ_WITHIN(expression, wanted, ::readerdesk::test::kStationWait)
#define RD_TRY_NE(expression, wanted)                                                              \
    RD_TRY_NE_WITHIN(expression, wanted, ::readerdesk::test::kStationWait)
#define RD_TRY_GT(expression, wanted)                                                              \
    RD_TRY_GT_WITHIN(expression, wanted, ::readerdesk::test::kStationWait)
#define RD_TRY_GE(expression, wanted)                                                              \
    RD_TRY_GE_WITHIN(expression, wanted, ::readerdesk::test::kStationWait)
#define RD_TRY_TRUE(condition) RD_TRY_TRUE_WITHIN(condition, ::readerdesk::test::kStationWait)

#define RD_EXPECT_TRY_EQ(expression, wanted)                                                       \
    RD_TRY_COMPARE_(Eq, expression, wanted, ::readerdesk::test::kStationWait,                      \
                    GTEST_NONFATAL_FAILURE_)
#define RD_EXPECT_TRY_GT(expression, wanted)                                                       \
    RD_TRY_COMPARE_(Gt, expression, wanted, ::readerdesk::test::kStationWait,                      \
                    GTEST_NONFATAL_FAILURE_)
#define RD_EXPECT_TRY_GE(expression, wanted)                                                       \
    RD_TRY_COMPARE_(Ge, expression, wanted, ::readerdesk::test::kStationWait,                      \
                    GTEST_NONFATAL_FAILURE_)
#define RD_EXPECT_TRY_TRUE(condition)                                                              \
    RD_TRY_TRUE_(condition, ::readerdesk::test::kStationWait, GTEST_NONFATAL_FAILURE_)
