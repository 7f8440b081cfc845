#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QSize>

class QWidget;

namespace readerdesk {

// The form is laid out in logical pixels and its fonts are given in points. Qt scales the
// whole window by the desktop's scale setting: X11's Xft.dpi, a Wayland output's scale, or
// Qt's own scale variables (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS). A desktop that sets
// none of them gets 100 %, whatever the monitor's physical size: on X11, Qt would
// otherwise take the screen's physical dots per inch for the setting (1.04 times on a
// server that reports 100 dpi, 1.6 times on a 157 dpi laptop panel). So at 100, 125, 150
// or 200 % the window keeps the geometry and proportions it has at 100 %. The factor is
// used as it is, not rounded to a whole number: rounding 1.25 down would bring back text
// that outgrows its labels, rounding 1.5 up would make the window a third too large. Qt
// draws text at the device's resolution, so fractional factors keep it sharp.
// Where the form at the desktop's scale is taller than the desktop has room for (the
// window's geometry rule), the whole window is scaled down to that room through Qt's
// global scale factor, so that the form still lays out at its designed size. That needs the
// desktop's size before Qt opens it: it is read from the X server; on other platforms the
// window is not scaled down.
// Call before the application object is created.
void enableDesktopScaling();

// The factor by which enableDesktopScaling() scaled the window down; 1 when it did not.
qreal windowFit();

// Makes the widgets of windows at a device pixel ratio below 1 paint as they do at 1, scaled
// down. Call once the application object exists; does nothing when no screen is below 1.
void paintBelowOneScale();

// The value of Xft.dpi in an X resource database's text (the root window's
// RESOURCE_MANAGER), read as Qt reads it; 0 when the text sets none that Qt would use.
int xftDpiOf(const QByteArray &resources);

// The size in device pixels of a picture that fills `widget` exactly.
QSize devicePictureSize(const QWidget &widget);

// `picture`, drawn at `widget`'s device pixel ratio, so that it fills the widget at
// device resolution instead of being stretched once more when it is painted.
QPixmap forWidget(QPixmap picture, const QWidget &widget);

} // namespace readerdesk
