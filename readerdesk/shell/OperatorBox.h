#pragma once

#include <QString>

class QWidget;

namespace readerdesk {

// The station's information box: modal over `parent`, titled "提示", showing `text` with one
// button, "确定", and no default button. Returns when the operator has closed it.
// The button is named here rather than by a translation of Qt's own texts: the station
// speaks Chinese on any system, whatever translations it has installed.
void informOperator(QWidget *parent, const QString &text);

} // namespace readerdesk
