#pragma once

#include "CShowInformation.h"
#include "ui_IDReaderNClass.h"

#include <QWidget>

// The program's only window: owns the form and the card polling thread.
class IDReaderN : public QWidget {
    Q_OBJECT

public:
    explicit IDReaderN(QWidget *parent = nullptr);

private:
    Ui::IDReaderNClass ui;
    CShowInformation m_readThread;
};
