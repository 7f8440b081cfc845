/*
 * Works out the window's rectangle from two sizes alone, touching no widget.
 */
#include "WindowGeometry.h"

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

} // namespace readerdesk
