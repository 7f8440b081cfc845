#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QVector>

class QLabel;
class QMenu;
class QStackedWidget;

namespace Ui {
class IDReaderNClass;
}

namespace readerdesk {

// The card area's context menu and the card text the operator can take from it: every
// field's value can be selected with the mouse or the keyboard, and a right click on the
// card pages offers 复制 (the value of the field under the mouse) and 全部复制 (every field of
// the card on screen, "caption：value" a line, the document type first).
//
// After these two come, below a separator, the actions other features add to the card area
// with QWidget::addAction on the stacked widget (records: "记录…", "打印复印件…"): they
// extend this menu without touching it.
//
// Owned by the stacked widget.
class CardContextMenu : public QObject {
    Q_OBJECT

public:
    explicit CardContextMenu(const Ui::IDReaderNClass &ui);

    // The menu for a right click at `pos` (in the stacked widget's coordinates); the caller
    // owns it. Shown by the stacked widget's context menu request.
    QMenu *menuAt(const QPoint &pos);
    // The value of the field whose caption or value lies at `pos` on the page shown; empty
    // when none does.
    QString fieldAt(const QPoint &pos) const;
    // The card on screen, a line a field; empty when no card is shown.
    QString allFields() const;

private:
    struct Field {
        QLabel *caption;
        QLabel *value;
    };
    const Field *fieldUnder(const QPoint &pos) const;

    QStackedWidget *m_cards;
    QLabel *m_typeCaption;
    QLabel *m_type;
    QVector<QVector<Field>> m_pages; // by page index, in the order the page shows them
};

} // namespace readerdesk
