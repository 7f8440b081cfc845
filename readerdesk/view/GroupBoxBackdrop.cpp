/*
 * Answers the group boxes' paint events from kept pictures, through an event filter on the boxes
 * and their window. An UpdateRequest on the window first has draw() render each visible box whose
 * entry fails current(); the Paint events that follow go to paint(), which consumes them when the
 * entry is flat and up to date. Changes of style, palette, font, enabled state or layout direction
 * reset the entry, because current() compares only ratio, title and places.
 */
#include "GroupBoxBackdrop.h"

#include <QEvent>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

namespace readerdesk {

namespace {

// 1.0 and 2.0 pass, 1.25 fails the floor test and 0.5 the lower bound. Only a whole ratio lets
// draw() divide device positions back without a remainder.
bool wholeRatio(qreal ratio) {
    return ratio >= 1.0 && std::floor(ratio) == ratio;
}

// Scales origin and size, not corners, because QRect's right edge is inclusive: at ratio 2 a span
// from 3, 10 wide, becomes 6 to 25, while doubling its right edge 12 would give 24.
QRect toDevice(const QRect &logical, int ratio) {
    return QRect(logical.topLeft() * ratio, logical.size() * ratio);
}

bool flatRow(const QImage &image, int y, int left, int right, QRgb colour) {
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = left; x <= right; ++x) {
        if (line[x] != colour)
            return false;
    }
    return true;
}

bool flatColumn(const QImage &image, int x, int top, int bottom, QRgb colour) {
    for (int y = top; y <= bottom; ++y) {
        if (reinterpret_cast<const QRgb *>(image.constScanLine(y))[x] != colour)
            return false;
    }
    return true;
}

// Memory for a box's whole picture while its edges are cut out of it, given back to the
// system as soon as it is freed: from the heap, a block this size would stay with the
// process for good once the first one was freed.
class Scratch {
public:
    explicit Scratch(size_t bytes) : m_bytes(bytes) {
#ifdef Q_OS_UNIX
        void *memory =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure as MAP_FAILED, not null; as null, one test in draw() serves both
        // ways of allocating.
        m_data = memory == MAP_FAILED ? nullptr : static_cast<uchar *>(memory);
#else
        m_data = static_cast<uchar *>(std::malloc(bytes));
#endif
    }
    ~Scratch() {
#ifdef Q_OS_UNIX
        if (m_data != nullptr)
            munmap(m_data, m_bytes);
#else
        std::free(m_data);
#endif
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    uchar *data() const {
        return m_data;
    }

private:
    size_t m_bytes;
    uchar *m_data = nullptr;
};

} // namespace

GroupBoxBackdrop::GroupBoxBackdrop(QWidget *window) : QObject(window), m_window(window) {
    setObjectName(QStringLiteral("groupBoxBackdrop"));
    // Collected once: a box must already be in the window to be served.
    for (QGroupBox *box : window->findChildren<QGroupBox *>()) {
        m_backdrops.insert(box, Backdrop());
        box->installEventFilter(this);
    }
    // The pictures are drawn when the window is about to repaint, never inside a paint.
    window->installEventFilter(this);
}

// Ordered from the box outwards, the window last, which draw() relies on. A box at (10, 20) in a
// card at (100, 50) gives (110, 70), (100, 50), then the window's (0, 0).
QVector<QRect> GroupBoxBackdrop::places(const QGroupBox *box) const {
    QVector<QRect> result;
    for (const QWidget *widget = box; widget != m_window && widget != nullptr;
         widget = widget->parentWidget())
        result.append(QRect(widget->mapTo(m_window, QPoint(0, 0)), widget->size()));
    result.append(m_window->rect());
    return result;
}

bool GroupBoxBackdrop::current(const QGroupBox *box, const Backdrop &backdrop) const {
    return backdrop.ratio == box->devicePixelRatioF() && backdrop.title == box->title() &&
           backdrop.places == places(box);
}

void GroupBoxBackdrop::draw(QGroupBox *box, Backdrop &backdrop) {
    // Stored before any early return, with flat false: a box that can't be pictured then counts as
    // current and isn't tried again on each UpdateRequest.
    backdrop.places = places(box);
    backdrop.title = box->title();
    backdrop.ratio = box->devicePixelRatioF();
    backdrop.flat = false;
    backdrop.edges.clear();
    if (!wholeRatio(backdrop.ratio) || box->size().isEmpty())
        return;
    const int ratio = static_cast<int>(backdrop.ratio);

    // Everything under the box's children, painted as the window paints it: the window's
    // background, then each enclosing widget and the box itself without their children.
    const QSize size = box->size() * ratio;
    const int bytesPerLine = size.width() * 4;
    Scratch scratch(size_t(bytesPerLine) * size_t(size.height()));
    if (scratch.data() == nullptr)
        return;
    // Only borrows the scratch memory, which is gone when draw() returns; the edges below
    // therefore take their own pixels with copy().
    QImage image(scratch.data(), size.width(), size.height(), bytesPerLine, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    {
        QPainter painter(&image);
        // render() sends paint events through the filter; without the flag, an enclosing box could
        // be answered from its kept picture.
        m_drawing = true;
        const QRect place = backdrop.places.first();
        m_window->render(&painter, QPoint(), QRegion(place), QWidget::DrawWindowBackground);
        // Outermost first, climbing i parents from the box. With places for box, card and window,
        // i = 1 renders the card and i = 0 the box.
        for (int i = backdrop.places.size() - 2; i >= 0; --i) {
            QWidget *widget = box;
            for (int up = 0; up < i; ++up)
                widget = widget->parentWidget();
            widget->render(&painter, QPoint(),
                           QRegion(QRect(box->mapTo(widget, QPoint(0, 0)), box->size())),
                           QWidget::RenderFlags());
        }
        m_drawing = false;
    }

    // The flat inside: from the contents area's middle, the edges move in as long as they
    // cross anything but the inside's colour; then the whole inside must be that colour.
    QRect inside = toDevice(box->contentsRect(), ratio).intersected(image.rect());
    if (inside.isEmpty())
        return;
    const QRgb colour = image.pixel(inside.center());
    // Steps of one ratio keep the edges on logical pixels. At ratio 2 this tests only the outer
    // row of each pair; the full scan below covers the rest.
    while (inside.height() > 0 &&
           !flatRow(image, inside.top(), inside.left(), inside.right(), colour))
        inside.setTop(inside.top() + ratio);
    while (inside.height() > 0 &&
           !flatRow(image, inside.bottom(), inside.left(), inside.right(), colour))
        inside.setBottom(inside.bottom() - ratio);
    while (inside.width() > 0 &&
           !flatColumn(image, inside.left(), inside.top(), inside.bottom(), colour))
        inside.setLeft(inside.left() + ratio);
    while (inside.width() > 0 &&
           !flatColumn(image, inside.right(), inside.top(), inside.bottom(), colour))
        inside.setRight(inside.right() - ratio);
    if (inside.width() <= 0 || inside.height() <= 0)
        return;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        if (!flatRow(image, y, inside.left(), inside.right(), colour))
            return;
    }

    // Four edges around the inside, in device pixels of the picture.
    const QRect all = image.rect();
    // The side strips span only the inside's height, so no pixel is covered twice. In a 200 by 100
    // picture with the inside from (4, 20) to (195, 95), the top strip is 20 high, the bottom one
    // 4, and each side 4 wide.
    const QRect edges[] = {
        QRect(all.left(), all.top(), all.width(), inside.top()),
        QRect(all.left(), inside.bottom() + 1, all.width(), all.bottom() - inside.bottom()),
        QRect(all.left(), inside.top(), inside.left(), inside.height()),
        QRect(inside.right() + 1, inside.top(), all.right() - inside.right(), inside.height()),
    };
    for (const QRect &edge : edges) {
        if (edge.isEmpty())
            continue;
        QPixmap picture = QPixmap::fromImage(image.copy(edge));
        picture.setDevicePixelRatio(ratio);
        backdrop.edges.append({edge.topLeft() / ratio, picture});
    }
    backdrop.inside = QRect(inside.topLeft() / ratio, inside.size() / ratio);
    backdrop.colour = QColor::fromRgb(colour);
    backdrop.flat = true;
}

bool GroupBoxBackdrop::paint(QGroupBox *box) {
    const auto found = m_backdrops.constFind(box);
    // Checked again here, since a paint can come without an UpdateRequest before it.
    if (found == m_backdrops.constEnd() || !found->flat || !current(box, *found))
        return false;
    QPainter painter(box);
    painter.fillRect(found->inside, found->colour);
    for (const Edge &edge : found->edges)
        painter.drawPixmap(edge.at, edge.picture);
    return true;
}

bool GroupBoxBackdrop::eventFilter(QObject *watched, QEvent *event) {
    if (m_drawing)
        return false;
    switch (event->type()) {
    case QEvent::UpdateRequest:
        if (watched == m_window && m_window->isVisible()) {
            for (auto it = m_backdrops.begin(); it != m_backdrops.end(); ++it) {
                auto *box = static_cast<QGroupBox *>(const_cast<QObject *>(it.key()));
                if (box->isVisible() && !current(box, *it))
                    draw(box, *it);
            }
        }
        return false;
    case QEvent::Paint:
        // Only the window and its boxes carry the filter, so the cast holds. A true result keeps
        // the box's own paintEvent from running.
        if (watched != m_window)
            return paint(static_cast<QGroupBox *>(watched));
        return false;
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange: {
        // Drawn again before the next repaint that finds them out of date.
        const auto found = m_backdrops.find(watched);
        // The default ratio of 0 matches no widget's, so current() fails until draw() has run.
        if (found != m_backdrops.end())
            *found = Backdrop();
        return false;
    }
    default:
        return false;
    }
}

} // namespace readerdesk
