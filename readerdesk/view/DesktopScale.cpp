#include "DesktopScale.h"

#include <QGuiApplication>
#include <QWidget>

namespace readerdesk {

void enableDesktopScaling() {
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps); // message box and window icons
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

QSize devicePictureSize(const QWidget &widget) {
    const qreal ratio = widget.devicePixelRatioF();
    // Rounded, so that the picture's logical size (device size / ratio, rounded the same
    // way by the label) is the widget's size again and never asks the layout for more.
    return QSize(qRound(widget.width() * ratio), qRound(widget.height() * ratio));
}

QPixmap forWidget(QPixmap picture, const QWidget &widget) {
    picture.setDevicePixelRatio(widget.devicePixelRatioF());
    return picture;
}

} // namespace readerdesk
