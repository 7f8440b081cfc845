#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

// Closes every modal message box as soon as it is open, and keeps "title|text" of each and
// the texts of its buttons, joined by "|".
class ModalBoxCloser : public QObject {
public:
    ModalBoxCloser();
    QStringList boxes;
    QStringList buttons;

private:
    QTimer m_timer;
};
