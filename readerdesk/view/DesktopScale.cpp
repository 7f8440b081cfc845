#include "DesktopScale.h"

#include "shell/WindowGeometry.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QList>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QVarLengthArray>
#include <QVector>
#include <QWidget>

#include <algorithm>

#ifdef READERDESK_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace readerdesk {

namespace {

// The factor chosen by enableDesktopScaling() to fit the window to the desktop.
qreal g_windowFit = 1.0;

#ifdef READERDESK_HAVE_XCB
// The display Qt is about to open (DISPLAY), as its X11 platform will see it.
struct XDesktop {
    QSize size;           // the root window's, in pixels; empty when there is no display
    QByteArray resources; // the root window's resource database; empty when none
};

XDesktop rootDesktop() {
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    XDesktop desktop;
    QByteArray &resources = desktop.resources;
    if (xcb_connection_has_error(connection) == 0) {
        xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screen.rem > 0; ++i)
            xcb_screen_next(&screen);
        if (screen.rem > 0) {
            desktop.size = QSize(screen.data->width_in_pixels, screen.data->height_in_pixels);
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
    return desktop;
}
#endif

// Qt takes the X11 platform when none is named, or when it is named first.
bool onX11() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return platform.isEmpty() || platform.startsWith("xcb");
}

// QPainter never draws at fewer device pixels than logical ones: below a device pixel
// ratio of 1 it paints a widget at 1 into a backing store that Qt scaled by the ratio, so
// each widget lands in the wrong place and most of the window is not drawn at all. Here
// the widgets of such a window are drawn at 1 into an image, and that image is painted
// into the window's backing store scaled by the ratio. Qt's own painting of a widget's
// background, which comes before the widget's paint event and would fall elsewhere too,
// is switched off for these widgets; the background is drawn with the widget into its
// image.
//
// A repaint of the window paints the window first, then each widget in the part to be
// repainted. The window's part is drawn at once with all the widgets in it, as one image
// (a page of the card is some forty widgets: one image and one scaled copy instead of one
// of each per widget); a widget's paint event then finds its part drawn already and draws
// only what lies outside it (beneath an opaque widget, which Qt left out of the window's
// part), alone.
class BelowOnePainting : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeOverBackground(QWidget *widget);
    void draw(QWidget *widget, const QRegion &region, QPaintDevice *target,
              const QPoint &redirection, qreal ratio);

    bool m_drawing = false;
    QVector<QPointer<QWidget>> m_takenOver; // the widgets whose background this draws
    // The window whose repaint runs, and the part of it (in its coordinates) drawn with all
    // the widgets in it.
    QPointer<QWidget> m_window;
    QRegion m_composed;
};

// Set on a widget whose background this painting took over from Qt.
constexpr char kBackgroundTakenOver[] = "readerdesk.belowOne.background";

// The device a widget is painting on right now and its offset there (QWidget's own
// redirection, protected).
struct PaintTarget : QWidget {
    static QPaintDevice *of(const QWidget *widget, QPoint *offset) {
        return (widget->*(&PaintTarget::redirected))(offset);
    }
};

// How far (in logical pixels) the scaling's filter reaches beyond a device pixel's place.
constexpr int kFilterMargin = 2;

// Whether Qt would paint a background for `widget` before its paint event.
bool paintsBackground(const QWidget *widget) {
    return widget->isWindow() || widget->autoFillBackground() ||
           widget->testAttribute(Qt::WA_StyledBackground);
}

void BelowOnePainting::takeOverBackground(QWidget *widget) {
    if (widget->testAttribute(Qt::WA_NoSystemBackground) ||
        widget->property(kBackgroundTakenOver).isValid())
        return;
    widget->setProperty(kBackgroundTakenOver, true);
    widget->setAttribute(Qt::WA_NoSystemBackground);
    m_takenOver.erase(std::remove(m_takenOver.begin(), m_takenOver.end(), nullptr),
                      m_takenOver.end());
    m_takenOver.append(widget);
}

void BelowOnePainting::draw(QWidget *widget, const QRegion &region, QPaintDevice *target,
                            const QPoint &redirection, qreal ratio) {
    // The window comes with every widget in its part; any other widget alone (its children
    // come after it, as usual).
    const bool withChildren = widget->isWindow();
    // With all its widgets, the window's image reaches a little beyond the part to be
    // painted, so that the scaling's filter finds there what the window shows and not a
    // transparent edge: the part comes out as a repaint of the whole window draws it.
    QRegion drawn = region;
    if (withChildren) {
        QRegion grown;
        for (const QRect &rect : region)
            grown += rect.adjusted(-kFilterMargin, -kFilterMargin, kFilterMargin, kFilterMargin);
        drawn = grown & widget->rect();
    }
    const QRect bounds = drawn.boundingRect();
    QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The backgrounds to be drawn in the image: the widget's, and with the children theirs.
    QVarLengthArray<QWidget *, 16> backgrounds;
    if (widget->property(kBackgroundTakenOver).isValid())
        backgrounds.append(widget);
    if (withChildren) {
        for (const QPointer<QWidget> &w : qAsConst(m_takenOver)) {
            if (w != nullptr && w != widget && paintsBackground(w) && w->window() == widget)
                backgrounds.append(w);
        }
    }
    m_drawing = true;
    // Drawn from within the widget's own paint event, which Qt would otherwise take for a
    // repaint of the widget inside itself and refuse.
    widget->setAttribute(Qt::WA_WState_InPaintEvent, false);
    for (QWidget *w : backgrounds)
        w->setAttribute(Qt::WA_NoSystemBackground, false);
    QWidget::RenderFlags flags;
    if (widget->isWindow())
        flags |= QWidget::DrawWindowBackground;
    if (withChildren)
        flags |= QWidget::DrawChildren;
    widget->render(&image, QPoint(0, 0), drawn, flags);
    for (QWidget *w : backgrounds)
        w->setAttribute(Qt::WA_NoSystemBackground, true);
    widget->setAttribute(Qt::WA_WState_InPaintEvent, true);
    m_drawing = false;
    // Straight into the backing store, in device pixels (QPainter takes its ratio for 1):
    // the widget's point p lies at (p - redirection) * ratio there.
    QPainter painter(target);
    QTransform toDevice;
    toDevice.scale(ratio, ratio);
    toDevice.translate(-redirection.x(), -redirection.y());
    painter.setWorldTransform(toDevice);
    painter.setClipRegion(region);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(bounds.topLeft(), image);
}

bool BelowOnePainting::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (m_drawing)
        return false;
    // A repaint of a window starts (Qt's update request, or the window shown or resized):
    // nothing of it is drawn yet.
    if (type == QEvent::UpdateRequest || type == QEvent::Expose ||
        (type == QEvent::Resize &&
         (watched->isWindowType() ||
          (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())))) {
        m_composed = QRegion();
        return false;
    }
    if ((type != QEvent::Paint && type != QEvent::Polish) || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->devicePixelRatioF() >= 1.0)
        return false;
    takeOverBackground(widget);
    if (type != QEvent::Paint)
        return false;
    // Only the window's own repaint: a widget rendered elsewhere (grab, render) is left as
    // Qt paints it.
    QWidget *window = widget->window();
    QBackingStore *store = window->backingStore();
    QPoint redirection;
    QPaintDevice *target = PaintTarget::of(widget, &redirection);
    if (store == nullptr || target == nullptr || target != store->paintDevice())
        return false;
    QRegion region = static_cast<QPaintEvent *>(event)->region();
    if (widget == window) {
        m_window = window;
        m_composed = region;
    } else if (window == m_window && !m_composed.isEmpty()) {
        const QPoint offset = widget->mapTo(window, QPoint(0, 0));
        region -= m_composed.translated(-offset);
    }
    if (!region.isEmpty())
        draw(widget, region, target, redirection, widget->devicePixelRatioF());
    return true;
}

} // namespace

void paintBelowOneScale() {
    static QPointer<BelowOnePainting> installed;
    if (installed != nullptr || qApp == nullptr)
        return;
    bool below = false;
    for (const QScreen *screen : QGuiApplication::screens())
        below = below || screen->devicePixelRatio() < 1.0;
    if (!below)
        return;
    installed = new BelowOnePainting(qApp);
    qApp->installEventFilter(installed);
}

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
    g_windowFit = 1.0;
#ifdef READERDESK_HAVE_XCB
    if (!onX11())
        return;
    const XDesktop desktop = rootDesktop();
    const int xftDpi = xftDpiOf(desktop.resources);
    // With no Xft.dpi, Qt's X11 platform takes the screen's physical dots per inch for the
    // desktop's setting. Qt's font resolution variable, set here only when neither the
    // desktop nor the user set one, gives it the 96 dpi of 100 % instead; Qt's scale
    // variables still apply on top of it, as on a desktop that sets 100 %.
    const bool userDpi = qEnvironmentVariableIsSet("QT_FONT_DPI");
    if (!userDpi && xftDpi == 0)
        qputenv("QT_FONT_DPI", "96");
    // Per-screen factors of the user's own replace the desktop's: its scale is not known.
    if (desktop.size.isEmpty() || qEnvironmentVariableIsSet("QT_SCREEN_SCALE_FACTORS"))
        return;
    const int dpi = userDpi ? qEnvironmentVariableIntValue("QT_FONT_DPI") : xftDpi;
    bool userFactorSet = false;
    const qreal userFactor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&userFactorSet);
    const qreal scale =
        (dpi > 0 ? dpi / 96.0 : 1.0) * (userFactorSet && userFactor > 0 ? userFactor : 1.0);
    const QSize atScale(qRound(desktop.size.width() / scale),
                        qRound(desktop.size.height() / scale));
    const qreal fit = windowFitFor(atScale, kFormSize);
    if (fit >= 1.0)
        return;
    // The whole window scaled down, so that the form lays out as designed and shows at the
    // size the desktop has room for.
    qputenv("QT_SCALE_FACTOR",
            QByteArray::number((userFactorSet && userFactor > 0 ? userFactor : 1.0) * fit, 'g', 8));
    g_windowFit = fit;
#endif
}

qreal windowFit() {
    return g_windowFit;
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
