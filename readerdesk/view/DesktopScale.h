#pragma once

#include <QPixmap>
#include <QSize>

class QWidget;

namespace readerdesk {

// The form is laid out in logical pixels and its fonts are given in points. Qt scales the
// whole window by the desktop's scale factor (X11 Xft.dpi, or Qt's own scale variables),
// so at 125, 150 or 200 % it keeps the geometry and proportions it has at 100 %. The
// factor is used as it is, not rounded to a whole number: rounding 1.25 down would bring
// back text that outgrows its labels, rounding 1.5 up would make the window a third too
// large. Qt draws text at the device's resolution, so fractional factors keep it sharp.
// Call before the application object is created.
void enableDesktopScaling();

// The size in device pixels of a picture that fills `widget` exactly.
QSize devicePictureSize(const QWidget &widget);

// `picture`, drawn at `widget`'s device pixel ratio, so that it fills the widget at
// device resolution instead of being stretched once more when it is painted.
QPixmap forWidget(QPixmap picture, const QWidget &widget);

} // namespace readerdesk
