// Where the window stands on desktops of several sizes.
#include "shell/WindowGeometry.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    QSize desktop;
    QRect expected;
};

TEST(WindowGeometryTest, CentredAndShrunkToTheDesktopHeight) {
    const QSize form(720, 900);
    const Case cases[] = {
        {{1920, 1080}, {600, 90, 720, 900}}, // fits: centred
        {{1024, 768}, {245, 40, 534, 668}},  // too tall: 668 high, 0.8 of that wide
        {{1280, 1000}, {280, 50, 720, 900}}, // limit 900 exactly: kept
        {{1280, 999}, {281, 40, 719, 899}},  // one pixel less: shrunk, top 499 - 449 - 10
        {{800, 600}, {200, 40, 400, 500}},
        {{640, 1080}, {-40, 90, 720, 900}}, // the width is never compared with the desktop's
    };
    for (const Case &c : cases)
        EXPECT_EQ(readerdesk::windowGeometry(c.desktop, form), c.expected)
            << c.desktop.width() << "x" << c.desktop.height();
}

} // namespace
