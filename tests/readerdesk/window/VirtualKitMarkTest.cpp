// The window on the virtual device kit says so in its banner, title and log; on real
// devices (our module driver, or no device library at all) it stays as the form makes it.
// CTest runs this program on several device directories; EXPECT_VIRTUAL_KIT says which.
#include "shell/IDReaderN.h"

#include <QLabel>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

QStringList messages;

void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text) {
    messages << text;
}

TEST(VirtualKitMarkTest, ShownOnTheKitAndNowhereElse) {
    const bool onKit = qgetenv("EXPECT_VIRTUAL_KIT") == "1";
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    IDReaderN window(nullptr);
    qInstallMessageHandler(previous);

    const auto *mark = window.findChild<QLabel *>(QStringLiteral("virtualKitMark"));
    const QStringList markLines = messages.filter(QStringLiteral("virtual devices:"));
    if (onKit) {
        ASSERT_NE(mark, nullptr);
        EXPECT_TRUE(mark->text().contains(QStringLiteral("不能用于核验身份")));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("澄光达身份证阅读器 [虚拟设备]"));
        ASSERT_EQ(markLines.size(), 1) << messages.join('\n').toStdString();
        EXPECT_TRUE(markLines[0].contains(QStringLiteral("libID_FprCap.so")));
    } else {
        EXPECT_EQ(mark, nullptr);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("澄光达身份证阅读器"));
        EXPECT_TRUE(markLines.isEmpty()) << markLines.join('\n').toStdString();
    }
}

} // namespace
