#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QVector>

class QGroupBox;
class QWidget;

namespace readerdesk {

// Paints the window's group boxes from pictures kept between paints.
//
// The style draws a group box by stretching a translucent frame picture over the whole
// box, and it does so again for every change inside the box: each label that a card
// changes repaints the boxes beneath it, so most of a card's repaint went into drawing
// frames that had not changed. What a box shows beneath its children stays the same until
// its place, its size or its look change; it is drawn once, together with what lies under
// it (the window's background, the enclosing boxes), and then painted back: the flat inside
// as one fill, the edges (frame and title) from small pictures.
//
// The pictures are drawn by the same painting code, at the same device pixels, so the
// window looks exactly as before. A box whose inside is not one flat colour, a box drawn at
// a fractional device pixel ratio (where a copy would not fall on the same pixels), and a
// box whose pictures are out of date paints as usual.
class GroupBoxBackdrop : public QObject {
public:
    // Serves every group box of `window`; a child of the window.
    explicit GroupBoxBackdrop(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Edge {
        QPoint at; // logical, in the box
        QPixmap picture;
    };
    struct Backdrop {
        QVector<QRect> places; // the box's and its enclosing widgets' places in the window
        QString title;
        qreal ratio = 0;
        bool flat = false; // false: the box paints as usual
        QRect inside;      // logical, in the box
        QColor colour;
        QVector<Edge> edges;
    };

    QVector<QRect> places(const QGroupBox *box) const;
    bool current(const QGroupBox *box, const Backdrop &backdrop) const;
    void draw(QGroupBox *box, Backdrop &backdrop);
    bool paint(QGroupBox *box);

    QWidget *m_window;
    QHash<const QObject *, Backdrop> m_backdrops;
    bool m_drawing = false;
};

} // namespace readerdesk
