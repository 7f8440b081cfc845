// The window's widgets by object name, as the tests look at them.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

// The child of that name; a test failure (and null) when there is none.
QLabel *label(const QWidget &window, const char *name);
QPushButton *button(const QWidget &window, const char *name);
// The label's picture; null when it shows none.
QPixmap picture(const QLabel *label);
