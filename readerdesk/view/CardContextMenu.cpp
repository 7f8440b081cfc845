/*
 * Pairs each caption label with its value label, page by page, and builds the right-click menu
 * from the pairs on the current page. A right click on a label passes up to the stacked widget,
 * whose request signal leads to menuAt(). That looks up the field under the mouse and joins the
 * whole card's text, both read from the labels at that moment.
 */
#include "CardContextMenu.h"

#include "ui_IDReaderNClass.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>

using namespace readerdesk;

namespace {

// Cards pad their fields with blanks: what is copied is the value without them.
QString valueOf(const QLabel *label) {
    // Blanks inside the value stay: " A B  " gives "A B".
    return label->text().trimmed();
}

// A caption as the form writes it, without the blanks some captions carry for alignment.
QString captionOf(const QLabel *label) {
    // simplified() first turns tabs and line breaks into blanks, so removing blanks takes out
    // every gap: "性  别" gives "性别".
    return label->text().simplified().remove(QLatin1Char(' '));
}

} // namespace

CardContextMenu::CardContextMenu(const Ui::IDReaderNClass &ui)
    : QObject(ui.m_stackedWidget), m_cards(ui.m_stackedWidget), m_typeCaption(ui.label_11),
      m_type(ui.tpye_label) {
    // The outer order must match the stacked widget's page indexes, which are also the document
    // type numbers; the inner order is the order of the copied lines.
    m_pages = {
        {{ui.label_2, ui.name_label},
         {ui.label_3, ui.sex_label},
         {ui.label_4, ui.birth_label},
         {ui.label_6, ui.gender_label},
         {ui.label_5, ui.address_label},
         {ui.label_8, ui.issue_label},
         {ui.label_7, ui.id_label},
         {ui.label_9, ui.date_label}},
        {{ui.label_18, ui.Hname_label},
         {ui.label_19, ui.Hsex_label},
         {ui.label_22, ui.Hbirth_label},
         {ui.label_29, ui.Hpassnumber_label},
         {ui.label_30, ui.Hvisanumber_label},
         {ui.label_23, ui.Haddress_label},
         {ui.label_25, ui.Hissue_label},
         {ui.label_27, ui.Hid_label},
         {ui.label_28, ui.Hdate_label}},
        {{ui.label_31, ui.Fenglishname_label},
         {ui.label_37, ui.Fchinesename_label},
         {ui.label_33, ui.Fbirth_label},
         {ui.label_32, ui.Fsex_label},
         {ui.label_34, ui.Fversionnumber_label},
         {ui.label_36, ui.FPermantrResidencePermit_label},
         {ui.label_35, ui.Fnationlity_label},
         {ui.label_38, ui.Fdate_label},
         {ui.label_39, ui.FAcceptanceAuthority_label}},
    };
    for (const QVector<Field> &page : qAsConst(m_pages)) {
        for (const Field &field : page) {
            // Selectable as plain text; a label's own menu (English, and only for itself)
            // gives way to the card area's.
            field.value->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                                 Qt::TextSelectableByKeyboard);
            // With this policy the label leaves the event to its parent, so it reaches the stacked
            // widget.
            field.value->setContextMenuPolicy(Qt::NoContextMenu);
            field.caption->setContextMenuPolicy(Qt::NoContextMenu);
        }
    }
    m_cards->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_cards, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu *menu = menuAt(pos);
        // exec() returns after the chosen action's slot has run, so the menu can be deleted next.
        menu->exec(m_cards->mapToGlobal(pos));
        delete menu;
    });
}

const CardContextMenu::Field *CardContextMenu::fieldUnder(const QPoint &pos) const {
    const int page = m_cards->currentIndex();
    if (page < 0 || page >= m_pages.size())
        return nullptr;
    const QWidget *hit = m_cards->childAt(pos);
    for (const Field &field : m_pages[page]) {
        // The pointer leads into m_pages, which does not change after construction.
        if (hit == field.caption || hit == field.value)
            return &field;
    }
    return nullptr;
}

QString CardContextMenu::fieldAt(const QPoint &pos) const {
    const Field *field = fieldUnder(pos);
    return field ? valueOf(field->value) : QString();
}

QString CardContextMenu::allFields() const {
    const int page = m_cards->currentIndex();
    // An empty type label means no card, even though a page is always current; otherwise bare
    // captions would be copied.
    if (m_type->text().isEmpty() || page < 0 || page >= m_pages.size())
        return QString();
    QStringList lines{captionOf(m_typeCaption) + QStringLiteral("：") + valueOf(m_type)};
    for (const Field &field : m_pages[page])
        lines << captionOf(field.caption) + QStringLiteral("：") + valueOf(field.value);
    return lines.join(QLatin1Char('\n'));
}

QMenu *CardContextMenu::menuAt(const QPoint &pos) {
    auto *menu = new QMenu(m_cards);
    const QString one = fieldAt(pos);
    QAction *copy = menu->addAction(QStringLiteral("复制"));
    // A blank field and a click beside the fields both give an empty string, which disables the
    // action.
    copy->setEnabled(!one.isEmpty());
    // The text is captured by value: a card shown while the menu is open does not change what is
    // copied.
    connect(copy, &QAction::triggered, this, [one] { QApplication::clipboard()->setText(one); });
    const QString all = allFields();
    QAction *copyAll = menu->addAction(QStringLiteral("全部复制"));
    copyAll->setEnabled(!all.isEmpty());
    connect(copyAll, &QAction::triggered, this, [all] { QApplication::clipboard()->setText(all); });
    const QList<QAction *> added = m_cards->actions();
    if (!added.isEmpty()) {
        menu->addSeparator();
        // The menu does not take ownership of these actions, so they outlive it.
        menu->addActions(added);
    }
    return menu;
}
