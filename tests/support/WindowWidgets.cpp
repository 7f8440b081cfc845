#include "WindowWidgets.h"

#include <gtest/gtest.h>

QLabel *label(const QWidget &window, const char *name) {
    QLabel *found = window.findChild<QLabel *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QPushButton *button(const QWidget &window, const char *name) {
    QPushButton *found = window.findChild<QPushButton *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QPixmap picture(const QLabel *label) {
    return label ? label->pixmap(Qt::ReturnByValue) : QPixmap();
}
