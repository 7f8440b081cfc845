/*
 * Runs a stack-built box in a nested event loop, so other events are still handled until it
 * closes.
 */
#include "OperatorBox.h"

#include <QMessageBox>
#include <QPushButton>

void readerdesk::informOperator(QWidget *parent, const QString &text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok,
                    parent);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}
