#include "OpaqueBackdrop.h"

#include <QBackingStore>
#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

namespace readerdesk {

namespace {

bool wholeRatio(qreal ratio) {
    return ratio >= 1.0 && std::floor(ratio) == ratio;
}

// A widget may be painted over its backdrop only if nothing of its own paints beneath
// its content (Qt leaves an opaque widget's background to the widget).
bool suits(const QWidget *widget) {
    return !widget->autoFillBackground() && !widget->testAttribute(Qt::WA_StyledBackground) &&
           !widget->testAttribute(Qt::WA_TranslucentBackground) &&
           wholeRatio(widget->devicePixelRatioF());
}

// The format the window is painted in: a picture in another format could draw text and
// translucent frames to other pixel values.
QImage::Format windowFormat(const QWidget *window) {
    QBackingStore *store = window->backingStore();
    QPaintDevice *device = store != nullptr ? store->paintDevice() : nullptr;
    if (device != nullptr && device->devType() == QInternal::Image)
        return static_cast<const QImage *>(device)->format();
    return QImage::Format_ARGB32_Premultiplied;
}

// An image for drawing a picture in. Most pictures turn out one flat colour and are
// dropped at once; a large one taken from the heap would leave the heap that much larger
// for good (the allocator keeps a freed block of that size for the next one), so large ones
// come straight from the system and go straight back.
QImage scratchImage(const QSize &size, QImage::Format format) {
#ifdef Q_OS_UNIX
    const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
    const size_t bytes = size_t(bytesPerLine) * size_t(size.height());
    if (QImage::toPixelFormat(format).bitsPerPixel() == 32 && bytes >= 64 * 1024) {
        void *memory =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED) {
            auto *block = new std::pair<void *, size_t>(memory, bytes);
            return QImage(
                static_cast<uchar *>(memory), size.width(), size.height(), bytesPerLine, format,
                [](void *info) {
                    auto *b = static_cast<std::pair<void *, size_t> *>(info);
                    munmap(b->first, b->second);
                    delete b;
                },
                block);
        }
    }
#endif
    return QImage(size, format);
}

bool paintsNothing(const QWidget *widget) {
    return !widget->autoFillBackground() && !widget->testAttribute(Qt::WA_StyledBackground);
}

} // namespace

OpaqueBackdrop::OpaqueBackdrop(QWidget *window, const QVector<QWidget *> &widgets)
    : m_window(window) {
    for (QWidget *widget : widgets) {
        m_widgets.append(widget);
        for (QWidget *w = widget; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
            if (!m_watched.contains(w)) {
                m_watched.append(w);
                w->installEventFilter(this);
            }
        }
        takeUp(widget);
    }
}

OpaqueBackdrop::~OpaqueBackdrop() {
    for (const QPointer<QWidget> &w : m_watched) {
        if (w != nullptr)
            w->removeEventFilter(this);
    }
    setEnabled(false);
}

void OpaqueBackdrop::setEnabled(bool enabled) {
    // The pictures kept stay true to their geometries meanwhile: a look that changes
    // drops them whether on or off.
    m_enabled = enabled;
    for (const QPointer<QWidget> &widget : m_widgets) {
        if (widget != nullptr)
            takeUp(widget);
    }
    if (m_window != nullptr)
        m_window->update();
}

void OpaqueBackdrop::takeUp(QWidget *widget) {
    const bool opaque = m_enabled && suits(widget);
    if (widget->testAttribute(Qt::WA_OpaquePaintEvent) == opaque)
        return;
    widget->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    if (!opaque && widget->parentWidget() != nullptr) {
        // What lies beneath was left to the widget: the enclosing widgets paint it again.
        widget->parentWidget()->update(widget->geometry());
    }
}

void OpaqueBackdrop::forgetPictures(const QObject *changed) {
    for (auto it = m_pictures.begin(); it != m_pictures.end();) {
        const QWidget *widget = it.key();
        if (changed == nullptr || changed == widget ||
            (changed->isWidgetType() &&
             static_cast<const QWidget *>(changed)->isAncestorOf(widget)))
            it = m_pictures.erase(it);
        else
            ++it;
    }
}

OpaqueBackdrop::Geometry OpaqueBackdrop::geometryOf(const QWidget *widget) const {
    Geometry geometry;
    geometry.ratio = widget->devicePixelRatioF();
    for (const QWidget *w = widget; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget())
        geometry.rects.append(QRect(w->mapTo(m_window, QPoint(0, 0)), w->size()));
    return geometry;
}

const OpaqueBackdrop::Picture *OpaqueBackdrop::pictureFor(const QWidget *widget,
                                                          const Geometry &geometry) const {
    const auto kept = m_pictures.constFind(widget);
    if (kept == m_pictures.constEnd())
        return nullptr;
    for (const Picture &picture : *kept) {
        if (picture.geometry == geometry)
            return &picture;
    }
    return nullptr;
}

void OpaqueBackdrop::keep(const QWidget *widget, Picture picture) {
    // Enough for the layouts a card's texts switch between. A picture that is not one
    // colour is kept alone, so a widget never holds more image memory than one picture.
    constexpr int kKeptPerWidget = 8;
    QVector<Picture> &kept = m_pictures[widget];
    if (!picture.image.isNull()) {
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [](const Picture &p) { return !p.image.isNull(); }),
                   kept.end());
    }
    kept.prepend(std::move(picture));
    if (kept.size() > kKeptPerWidget)
        kept.resize(kKeptPerWidget);
}

OpaqueBackdrop::Picture OpaqueBackdrop::draw(QWidget *widget, const Geometry &geometry) {
    const int ratio = static_cast<int>(geometry.ratio);
    Picture picture;
    picture.geometry = geometry;

    // On a plain widget of ours that paints nothing itself (a card page), what lies
    // beneath is a part of that widget's picture, when it has one for where it is now.
    QWidget *parent = widget->parentWidget();
    if (parent != nullptr && parent->metaObject() == &QWidget::staticMetaObject &&
        paintsNothing(parent)) {
        Geometry parentGeometry = geometry;
        parentGeometry.rects.removeFirst();
        if (const Picture *under = pictureFor(parent, parentGeometry)) {
            if (under->image.isNull()) {
                picture.flat = under->flat;
                return picture;
            }
            const QRect area(widget->pos() * ratio, widget->size() * ratio);
            if (under->image.rect().contains(area)) {
                picture.image = under->image.copy(area);
                picture.image.setDevicePixelRatio(ratio);
                return picture;
            }
        }
    }
    picture.image = scratchImage(widget->size() * ratio, windowFormat(m_window));
    picture.image.setDevicePixelRatio(ratio);
    picture.image.fill(Qt::transparent);
    // From the window down to the widget's parent, each without its children, as the
    // window's repaint draws them beneath the widget.
    QVector<QWidget *> chain;
    for (QWidget *w = widget->parentWidget(); w != nullptr;
         w = w->isWindow() ? nullptr : w->parentWidget())
        chain.prepend(w);
    m_drawing = true;
    for (QWidget *w : chain) {
        const QRect area(widget->mapTo(w, QPoint(0, 0)), widget->size());
        w->render(&picture.image, QPoint(0, 0), QRegion(area),
                  w->isWindow() ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
    }
    m_drawing = false;

    const QImage &image = picture.image;
    if (image.isNull() || image.depth() != 32)
        return picture;
    const QRgb first = image.pixel(0, 0);
    if (qAlpha(first) != 255)
        return picture;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] != first)
                return picture;
        }
    }
    picture.flat = first;
    picture.image = QImage();
    return picture;
}

void OpaqueBackdrop::paintBeneath(QWidget *widget) {
    if (!widget->testAttribute(Qt::WA_OpaquePaintEvent))
        return;
    if (!m_enabled || !suits(widget)) {
        // Switched off, or moved to a fractional device pixel ratio: from now on painted as
        // usual, starting with the repaint of the enclosing widgets that this asks for.
        takeUp(widget);
        return;
    }
    const Geometry geometry = geometryOf(widget);
    const Picture *picture = pictureFor(widget, geometry);
    if (picture == nullptr) {
        keep(widget, draw(widget, geometry));
        picture = &m_pictures[widget].first();
    }
    QPainter painter(widget);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (picture->image.isNull())
        painter.fillRect(widget->rect(), QColor::fromRgb(picture->flat));
    else
        painter.drawImage(QPoint(0, 0), picture->image);
}

bool OpaqueBackdrop::eventFilter(QObject *watched, QEvent *event) {
    if (m_drawing)
        return false;
    switch (event->type()) {
    case QEvent::Paint:
        for (const QPointer<QWidget> &widget : m_widgets) {
            if (widget == watched) {
                paintBeneath(widget);
                break;
            }
        }
        return false;
    case QEvent::ScreenChangeInternal:
    case QEvent::Show:
        if (watched != m_window)
            return false;
        // The device pixel ratio may have changed with the screen, and the look of a
        // widget is known for sure once it was polished.
        forgetPictures(nullptr);
        for (const QPointer<QWidget> &widget : m_widgets) {
            if (widget != nullptr)
                takeUp(widget);
        }
        return false;
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::ActivationChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::LayoutDirectionChange:
        forgetPictures(watched);
        if (event->type() == QEvent::StyleChange) {
            for (const QPointer<QWidget> &widget : m_widgets) {
                if (widget == watched)
                    takeUp(widget);
            }
        }
        return false;
    default:
        return false;
    }
}

} // namespace readerdesk
