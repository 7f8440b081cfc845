#include "CommandKeys.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace {

void pressOn(QWidget *window, const QKeySequence &key, QAbstractButton *button) {
    auto *shortcut = new QShortcut(key, window);
    shortcut->setContext(Qt::WindowShortcut);
    // A disabled button does nothing when clicked: the key then does nothing either.
    QObject::connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
}

} // namespace

void readerdesk::installCommandKeys(QWidget *window, QAbstractButton *read, QAbstractButton *stop) {
    pressOn(window, QKeySequence(Qt::Key_F5), read);
    pressOn(window, QKeySequence(Qt::Key_Return), read);
    pressOn(window, QKeySequence(Qt::Key_Enter), read);
    pressOn(window, QKeySequence(Qt::Key_Escape), stop);
}
