#pragma once

class QAbstractButton;
class QWidget;

namespace readerdesk {

// The operator's keys for the window's two commands: F5, Enter and Return press `read`, Esc
// presses `stop`, from anywhere in `window` (not from a message box over it), each only
// while its button is enabled. A key that a shortcut takes does not reach the focused
// widget too, so Enter with `read` focused presses it once.
void installCommandKeys(QWidget *window, QAbstractButton *read, QAbstractButton *stop);

} // namespace readerdesk
