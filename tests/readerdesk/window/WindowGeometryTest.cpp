// Where the window stands on desktops of several sizes.
#include "shell/WindowGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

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

// The window scaled down to fit: the factor taken from the desktop at its own scale, then
// the geometry in the scaled window's logical pixels, shown at that factor (rounded as Qt
// rounds), stands where the rule puts the shrunk window, in the screen's pixels.
TEST(WindowGeometryTest, FittedWindowShowsAtTheRulesSize) {
    struct Row {
        QSize screen;
        double scale; // the desktop's
        double fit;
        QRect shown; // in the screen's pixels
    };
    const Row rows[] = {
        {{1024, 768}, 1.0, 668.0 / 900, {245, 40, 534, 668}},
        {{1366, 768}, 1.0, 668.0 / 900, {416, 40, 534, 668}},
        {{1920, 1080}, 1.5, 620.0 / 900, {588, 60, 744, 930}},
        {{1920, 1080}, 1.0, 1.0, {600, 90, 720, 900}},
        {{3840, 2160}, 2.0, 1.0, {1200, 180, 1440, 1800}},
    };
    for (const Row &r : rows) {
        const QSize atScale(qRound(r.screen.width() / r.scale),
                            qRound(r.screen.height() / r.scale));
        const qreal fit = readerdesk::windowFitFor(atScale, readerdesk::kFormSize);
        EXPECT_DOUBLE_EQ(fit, r.fit) << r.screen.width() << "x" << r.screen.height();
        const double factor = r.scale * fit;
        const QSize logical(qRound(r.screen.width() / factor), qRound(r.screen.height() / factor));
        const QRect g = readerdesk::fittedWindowGeometry(logical, readerdesk::kFormSize, fit);
        EXPECT_EQ(g.size(), readerdesk::kFormSize) << r.screen.width() << "x" << r.screen.height();
        const QRect shown(qRound(g.x() * factor), qRound(g.y() * factor),
                          qRound(g.width() * factor), qRound(g.height() * factor));
        for (const auto &[got, want] :
             {std::pair{shown.x(), r.shown.x()}, std::pair{shown.y(), r.shown.y()},
              std::pair{shown.width(), r.shown.width()},
              std::pair{shown.height(), r.shown.height()}})
            EXPECT_LE(std::abs(got - want), 2)
                << r.screen.width() << "x" << r.screen.height() << " at " << r.scale
                << ": shown at " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                << shown.height();
    }
    // A desktop too low for any window leaves the form unscaled.
    EXPECT_EQ(readerdesk::windowFitFor({800, 90}, readerdesk::kFormSize), 1.0);
}

} // namespace
