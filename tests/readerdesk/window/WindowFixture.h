#pragma once

#include "shell/IDReaderN.h"
#include "view/OpaqueBackdrop.h"

#include <CardTextBlock.h>

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <vector>

// Tests reach the window's thread objects and finger name through this friend.
struct WindowProbe {
    static CShowInformation &reader(IDReaderN &window) { return window.m_readThread; }
    static FP &fp(IDReaderN &window) { return window.m_fpThread; }
    static QString fingerName(const IDReaderN &window) { return window.m_fingerName; }
    static readerdesk::OpaqueBackdrop &backdrop(IDReaderN &window) { return *window.m_backdrop; }
};

QLabel *label(const QWidget &window, const char *name);
QPushButton *button(const QWidget &window, const char *name);
// The label's picture; null when it shows none.
QPixmap picture(const QLabel *label);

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

// A photo block of a drawn portrait, as a card holds it.
std::vector<unsigned char> photoBlock(int variant);

// Places a card on the virtual reader with a portrait and `fp` as fingerprint data.
void placeCard(const vreader::CardTextBlock &text, const std::vector<unsigned char> &fp = {});

vreader::ResidentCardText residentCard(bool permit = false);
vreader::ForeignerCardText foreignerCard();
