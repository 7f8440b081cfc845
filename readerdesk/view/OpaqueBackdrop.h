#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVector>

class QWidget;

namespace readerdesk {

// Lets the widgets whose content changes card by card repaint alone.
//
// A label is transparent: when its text changes, Qt repaints everything beneath it too,
// the window's background and each enclosing group box, whose style draws its translucent
// frame picture stretched over the whole box. Those frames were most of a card's repaint,
// though nothing in them had changed. Here each such widget is marked opaque, so that Qt
// paints nothing beneath it, and paints first, from a kept picture, exactly what lies
// beneath it: its enclosing widgets without their children, drawn once by the same
// painting code into an image of the window's own pixel format, at the same device
// pixels. Then the widget paints itself as before, so the window looks exactly the same.
//
// Most such pictures are the flat inside of a group box, kept as one colour.
//
// A picture belongs to the geometry it was drawn at: the widget's place and size in the
// window, those of every enclosing widget and the device pixel ratio. A card's texts move
// the fingerprint pane back and forth between a few layouts, so each widget keeps the
// pictures of its last few geometries and draws one only for a geometry it has not seen.
// All pictures of a widget are dropped when an enclosing widget's look changed. At a
// fractional device pixel ratio a picture would not fall on the same device pixels: there
// the widgets paint as usual.
class OpaqueBackdrop : public QObject {
public:
    // `widgets` must not overlap one another or any sibling, and hold no style of their
    // own that paints a background.
    OpaqueBackdrop(QWidget *window, const QVector<QWidget *> &widgets);
    // Gives the widgets back their usual painting.
    ~OpaqueBackdrop() override;

    // Off: the widgets paint as usual (and the window repaints as a whole); on again:
    // over their backdrops.
    void setEnabled(bool enabled);

    OpaqueBackdrop(const OpaqueBackdrop &) = delete;
    OpaqueBackdrop &operator=(const OpaqueBackdrop &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Where a widget and all that encloses it lie in the window, at which device pixel ratio.
    struct Geometry {
        QVector<QRect> rects; // the widget's, then each enclosing widget's up to the window
        qreal ratio = 0.0;
        bool operator==(const Geometry &other) const {
            return ratio == other.ratio && rects == other.rects;
        }
    };
    struct Picture {
        Geometry geometry;
        QImage image;  // null when all beneath is one opaque colour
        QRgb flat = 0; // that colour
    };

    Geometry geometryOf(const QWidget *widget) const;
    const Picture *pictureFor(const QWidget *widget, const Geometry &geometry) const;
    void paintBeneath(QWidget *widget);
    Picture draw(QWidget *widget, const Geometry &geometry);
    void keep(const QWidget *widget, Picture picture);
    void takeUp(QWidget *widget);
    void forgetPictures(const QObject *changed);

    QPointer<QWidget> m_window;
    QVector<QPointer<QWidget>> m_widgets;
    QVector<QPointer<QWidget>> m_watched;                // the widgets and all that encloses them
    QHash<const QWidget *, QVector<Picture>> m_pictures; // the latest drawn first
    bool m_drawing = false;
    bool m_enabled = true;
};

} // namespace readerdesk
