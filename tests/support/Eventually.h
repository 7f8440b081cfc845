// Waiting for a condition in a test, with a deadline, and saying what was seen when it never
// held. `eventually` sleeps between two looks (for what other threads do); the RD_EVENTUALLY_
// assertions print the expression, what was wanted and the last value seen. Tests with a Qt
// event loop wait with the RD_TRY_ assertions of TryWait.h instead, which handle events while
// they wait.
#pragma once

#include "Emulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace readerdesk::test {

// How long a test waits for what the station does, natively: far more than any working run
// takes, so that only a fault reaches it.
constexpr std::chrono::milliseconds kStationWait{20000};

// Looks at `condition` every 20 ms until it holds or `timeout` (scaled for an emulated suite)
// has passed; whether it held.
template <typename Condition>
bool eventually(Condition &&condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

namespace wait {

// The comparisons of the assertions, as gtest names them.
struct Eq {
    static constexpr const char *kName = "==";
    template <typename A, typename B>
    bool operator()(const A &a, const B &b) const {
        return a == b;
    }
};
struct Ne {
    static constexpr const char *kName = "!=";
    template <typename A, typename B>
    bool operator()(const A &a, const B &b) const {
        return a != b;
    }
};
struct Gt {
    static constexpr const char *kName = ">";
    template <typename A, typename B>
    bool operator()(const A &a, const B &b) const {
        return a > b;
    }
};
struct Ge {
    static constexpr const char *kName = ">=";
    template <typename A, typename B>
    bool operator()(const A &a, const B &b) const {
        return a >= b;
    }
};

// A value as a failure shows it: text as it reads (gtest would escape every byte of UTF-8),
// anything else as gtest prints it.
inline std::string shown(const char *text) {
    return text ? '"' + std::string(text) + '"' : std::string("NULL");
}
inline std::string shown(const std::string &text) {
    return '"' + text + '"';
}
template <typename T>
std::string shown(const T &value) {
    return ::testing::PrintToString(value);
}

// Waits with `waiter(predicate, timeout)` until `relation(get(), wanted)` holds; on failure
// the message names the expression, what it was wanted to be and the last value it had.
template <typename Relation, typename Get, typename Wanted, typename Waiter>
::testing::AssertionResult until(const char *expression, const char *wantedText, Get &&get,
                                 const Wanted &wanted, std::chrono::milliseconds timeout,
                                 Waiter &&waiter) {
    std::optional<std::decay_t<decltype(get())>> last;
    const Relation relation;
    if (waiter(
            [&] {
                last.emplace(get());
                return relation(*last, wanted);
            },
            timeout))
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "waited " << scaled(timeout).count() << " ms for " << expression << " "
            << Relation::kName << " " << wantedText << "\n  wanted: " << Relation::kName << " "
            << shown(wanted) << "\n  last seen: ";
    if (last)
        failure << shown(*last);
    else
        failure << "(never looked at)";
    return failure;
}

// The same for a condition of its own: on failure the message names it.
template <typename Condition, typename Waiter>
::testing::AssertionResult untilTrue(const char *expression, Condition &&condition,
                                     std::chrono::milliseconds timeout, Waiter &&waiter) {
    if (waiter(std::forward<Condition>(condition), timeout))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited " << scaled(timeout).count() << " ms for "
                                         << expression << ", which never held";
}

struct Sleeping {
    template <typename Predicate>
    bool operator()(Predicate &&predicate, std::chrono::milliseconds timeout) const {
        return eventually(std::forward<Predicate>(predicate), timeout);
    }
};

} // namespace wait
} // namespace readerdesk::test

// The assertion the RD_ wait macros make: fatal (as ASSERT_) or not (as EXPECT_); a message
// may be streamed in as into any gtest assertion, and is made only on failure.
#define RD_WAIT_ASSERT_(result, on_failure) GTEST_ASSERT_(result, on_failure)

#define RD_WAIT_COMPARE_(relation, waiter, expression, wanted, timeout, on_failure)                \
    RD_WAIT_ASSERT_(                                                                               \
        ::readerdesk::test::wait::until<::readerdesk::test::wait::relation>(                       \
            #expression, #wanted, [&] { return (expression); }, (wanted), (timeout), waiter),      \
        on_failure)

#define RD_WAIT_TRUE_(waiter, condition, timeout, on_failure)                                      \
    RD_WAIT_ASSERT_(::readerdesk::test::wait::untilTrue(                                           \
                        #condition, [&]() -> bool { return (condition); }, (timeout), waiter),     \
                    on_failure)

// Threads without an event loop of the test's: sleeps between two looks.
#define RD_EVENTUALLY_EQ(expression, wanted, timeout)                                              \
    RD_WAIT_COMPARE_(Eq, ::readerdesk::test::wait::Sleeping{}, expression, wanted, timeout,        \
                     GTEST_FATAL_FAILURE_)
#define RD_EVENTUALLY_TRUE(condition, timeout)                                                     \
    RD_WAIT_TRUE_(::readerdesk::test::wait::Sleeping{}, condition, timeout, GTEST_FATAL_FAILURE_)
