#include "DesktopScale.h"

#include <QGuiApplication>
#include <QList>
#include <QWidget>

#ifdef READERDESK_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace readerdesk {

namespace {

#ifdef READERDESK_HAVE_XCB
// The root window's resource database on the display Qt is about to open (DISPLAY);
// empty when there is no display or no database.
QByteArray rootResources() {
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    QByteArray resources;
    if (xcb_connection_has_error(connection) == 0) {
        xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screen.rem > 0; ++i)
            xcb_screen_next(&screen);
        if (screen.rem > 0) {
            // The whole property in one reply (its length is counted in 32-bit words).
            const xcb_get_property_cookie_t cookie =
                xcb_get_property(connection, 0, screen.data->root, XCB_ATOM_RESOURCE_MANAGER,
                                 XCB_ATOM_STRING, 0, 1u << 22);
            if (xcb_get_property_reply_t *reply =
                    xcb_get_property_reply(connection, cookie, nullptr)) {
                resources = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                                       xcb_get_property_value_length(reply));
                std::free(reply);
            }
        }
    }
    xcb_disconnect(connection);
    return resources;
}
#endif

// Qt takes the X11 platform when none is named, or when it is named first.
bool onX11() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return platform.isEmpty() || platform.startsWith("xcb");
}

} // namespace

int xftDpiOf(const QByteArray &resources) {
    // One resource a line, as xrdb writes them: the name, a colon and a tab, the value.
    static const QByteArray key = QByteArrayLiteral("Xft.dpi:\t");
    int dpi = 0;
    for (const QByteArray &line : resources.split('\n')) {
        if (!line.startsWith(key))
            continue;
        bool ok = false;
        const int value = qRound(line.mid(key.size()).trimmed().toDouble(&ok));
        if (ok) // the last entry counts
            dpi = value;
    }
    return dpi > 0 ? dpi : 0;
}

void enableDesktopScaling() {
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps); // message box and window icons
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#ifdef READERDESK_HAVE_XCB
    // With no Xft.dpi, Qt's X11 platform takes the screen's physical dots per inch for the
    // desktop's setting. Qt's font resolution variable, set here only when neither the
    // desktop nor the user set one, gives it the 96 dpi of 100 % instead; Qt's scale
    // variables still apply on top of it, as on a desktop that sets 100 %.
    if (onX11() && !qEnvironmentVariableIsSet("QT_FONT_DPI") && xftDpiOf(rootResources()) == 0)
        qputenv("QT_FONT_DPI", "96");
#endif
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
