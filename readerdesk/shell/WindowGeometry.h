#pragma once

#include <QRect>
#include <QSize>

namespace readerdesk {

// Where the window stands on a desktop of `desktop` size: centred, and shrunk to the
// desktop's height less 100 pixels (width 0.8 of that) when it is taller. The result is
// the client area's geometry; the frame is not counted.
QRect windowGeometry(QSize desktop, QSize window);

} // namespace readerdesk
