#include "IDReaderN.h"

IDReaderN::IDReaderN(QWidget *parent) : QWidget(parent) {
    ui.setupUi(this);
}
