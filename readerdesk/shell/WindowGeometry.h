#pragma once

#include <QRect>
#include <QSize>

namespace readerdesk {

// The form's designed size, in logical pixels.
constexpr QSize kFormSize(720, 900);
// A card's photo, in logical pixels: no photo label is laid out smaller.
constexpr QSize kPhotoSize(102, 126);

// Where the window stands on a desktop of `desktop` size: centred, and shrunk to the
// desktop's height less 100 pixels (width 0.8 of that) when it is taller. The result is
// the client area's geometry; the frame is not counted.
QRect windowGeometry(QSize desktop, QSize window);

// How much the whole window is scaled down so that a form of `form` size shows at the
// size windowGeometry() gives it on a desktop of `desktop` size (both at the desktop's own
// scale): the shrunk height over the form's height, 1 when the form fits.
qreal windowFitFor(QSize desktop, QSize form);

// windowGeometry() for a window scaled down by `fit` (windowFitFor() of the desktop at its
// own scale), in the logical pixels of the scaled window on a desktop of `desktop` size in
// those pixels: the form keeps its size and stands where the rule places the shrunk
// window. With `fit` 1 it is windowGeometry().
QRect fittedWindowGeometry(QSize desktop, QSize form, qreal fit);

} // namespace readerdesk
