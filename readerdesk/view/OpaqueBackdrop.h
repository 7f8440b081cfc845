#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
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
// A picture is drawn again when the widget's place or size in the window or the device
// pixel ratio changed, or when an enclosing widget's look changed. At a fractional device
// pixel ratio a picture would not fall on the same device pixels: there the widgets paint
// as usual.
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
    struct Picture {
        QImage image;  // null when all beneath is one opaque colour
        QRgb flat = 0; // that colour
        QPoint place;  // in the window
        QSize size;
        qreal ratio = 0.0;
    };

    void paintBeneath(QWidget *widget);
    void draw(QWidget *widget, Picture &picture);
    void takeUp(QWidget *widget);
    void forgetPictures(const QObject *changed);

    QPointer<QWidget> m_window;
    QVector<QPointer<QWidget>> m_widgets;
    QVector<QPointer<QWidget>> m_watched; // the widgets and all that encloses them
    QHash<const QWidget *, Picture> m_pictures;
    bool m_drawing = false;
    bool m_enabled = true;
};

} // namespace readerdesk
