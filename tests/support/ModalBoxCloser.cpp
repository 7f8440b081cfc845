#include "ModalBoxCloser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

ModalBoxCloser::ModalBoxCloser() {
    // The box runs its own event loop, in which this timer keeps firing.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            QStringList texts;
            for (const QAbstractButton *b : box->buttons())
                texts << b->text();
            buttons << texts.join(QLatin1Char('|'));
            box->accept();
        }
    });
    m_timer.start(20);
}
