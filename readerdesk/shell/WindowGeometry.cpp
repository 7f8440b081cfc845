#include "WindowGeometry.h"

#include <QtGlobal>

namespace readerdesk {

QRect windowGeometry(QSize desktop, QSize window) {
    const int limit = desktop.height() - 100;
    int width = window.width();
    int height = window.height();
    int top = 0;
    if (height > limit) {
        // On a desktop 1080 high the limit is 980: a taller window becomes 784 x 980 with its top
        // at 540 - 490 - 10 = 40.
        height = limit;
        width = static_cast<int>(limit * 0.8);
        top = desktop.height() / 2 - limit / 2 - 10;
    } else {
        top = desktop.height() / 2 - height / 2;
    }
    const int left = desktop.width() / 2 - width / 2;
    return QRect(left, top, width, height);
}

qreal windowFitFor(QSize desktop, QSize form) {
    const QRect shown = windowGeometry(desktop, form);
    // A desktop too low for any window leaves the form as it is.
    if (shown.height() >= form.height() || shown.height() <= 0)
        return 1.0;
    return qreal(shown.height()) / qreal(form.height());
}

QRect fittedWindowGeometry(QSize desktop, QSize form, qreal fit) {
    if (fit >= 1.0 || fit <= 0.0)
        return windowGeometry(desktop, form);
    // The rule works in the desktop's own pixels: the scaled window's are `fit` of them.
    const QSize atDesktopScale(qRound(desktop.width() * fit), qRound(desktop.height() * fit));
    const QRect shown = windowGeometry(atDesktopScale, form);
    return QRect(QPoint(qRound(shown.left() / fit), qRound(shown.top() / fit)), form);
}

} // namespace readerdesk
