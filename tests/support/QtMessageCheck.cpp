// Also compiled into every test program of the plain main (test_main.cpp): there only when the
// program sees Qt's headers, that is when it links Qt.
#if __has_include(<QtCore/qglobal.h>)

#include "QtMessageCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace readerdesk::test {

namespace {

QtMessageHandler g_previous = nullptr;

// What the test platform itself says of a station that does nothing wrong: the offscreen
// platform (CTest's QT_QPA_PLATFORM) warns at every change of a window's size limits that it
// cannot hand them on to a window system, having none.
const char *const kPlatformMessages[] = {
    "This plugin does not support propagateSizeHints()",
};

const char *typeName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "message";
}

std::string describe(QtMsgType type, const QMessageLogContext &context, const QString &msg) {
    std::string text = std::string("Qt ") + typeName(type);
    if (context.file != nullptr)
        text += std::string(" at ") + context.file + ":" + std::to_string(context.line);
    if (context.function != nullptr)
        text += std::string(" in ") + context.function;
    return text + ": \"" + msg.toStdString() + "\"";
}

void checkMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg);

class Listener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { qInstallMessageHandler(checkMessage); }
};

} // namespace

// The guards alive now, the latest last; messages come from any thread.
struct QtMessageExpectations {
    std::mutex lock;
    std::vector<ExpectedMessage *> guards;

    static QtMessageExpectations &get() {
        static QtMessageExpectations e;
        return e;
    }
    bool take(QtMsgType type, const QString &msg) {
        const std::lock_guard<std::mutex> hold(lock);
        for (auto it = guards.rbegin(); it != guards.rend(); ++it) {
            if ((*it)->m_type == type && (*it)->m_pattern.match(msg).hasMatch()) {
                ++(*it)->m_seen;
                return true;
            }
        }
        return false;
    }
};

namespace {

void checkMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg) {
    if (type == QtDebugMsg || type == QtInfoMsg) {
        if (g_previous != nullptr)
            g_previous(type, context, msg);
        return;
    }
    for (const char *known : kPlatformMessages)
        if (msg == QLatin1String(known))
            return;
    if (QtMessageExpectations::get().take(type, msg))
        return;
    const std::string text = describe(type, context, msg);
    if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
        ADD_FAILURE() << "unexpected " << text;
    } else {
        // Between tests (the application's set-up, the listing of the cases): said, not failed.
        std::fprintf(stderr, "%s (outside a test)\n", text.c_str());
        std::fflush(stderr);
    }
}

} // namespace

void installQtMessageCheck() {
    const QtMessageHandler previous = qInstallMessageHandler(checkMessage);
    if (previous != checkMessage)
        g_previous = previous;
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
}

ExpectedMessage::ExpectedMessage(const QString &pattern, QtMsgType type)
    : m_pattern(pattern), m_type(type) {
    EXPECT_TRUE(m_pattern.isValid()) << "bad pattern " << pattern.toStdString();
    QtMessageExpectations &e = QtMessageExpectations::get();
    const std::lock_guard<std::mutex> hold(e.lock);
    e.guards.push_back(this);
}

ExpectedMessage::~ExpectedMessage() {
    QtMessageExpectations &e = QtMessageExpectations::get();
    int seen = 0;
    {
        const std::lock_guard<std::mutex> hold(e.lock);
        e.guards.erase(std::remove(e.guards.begin(), e.guards.end(), this), e.guards.end());
        seen = m_seen;
    }
    EXPECT_GT(seen, 0) << "no Qt " << typeName(m_type) << " matching \""
                       << m_pattern.pattern().toStdString() << "\" came";
}

int ExpectedMessage::seen() const {
    const std::lock_guard<std::mutex> hold(QtMessageExpectations::get().lock);
    return m_seen;
}

} // namespace readerdesk::test

#endif
