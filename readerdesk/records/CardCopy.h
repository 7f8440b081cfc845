#pragma once

#include "Record.h"

#include <QString>

class QPainter;
class QPrinter;
class QRectF;

namespace readerdesk {

// A printable copy of a card read in full: front and back of the card on one A4 page, with
// the photo, the fields as the card shows them, the time of the read and a line for the
// purpose the copy serves. The same drawing for the PDF, the records window's print and the
// card on screen.
void paintCardCopy(QPainter &painter, const QRectF &page, const Record &record);
// Writes the copy as a one-page A4 PDF; false, with `error` saying why, when it cannot.
bool writeCardCopyPdf(const Record &record, const QString &file, QString *error = nullptr);
// Prints the copy on `printer` (set up by a print dialog); false when it cannot.
bool printCardCopy(QPrinter &printer, const Record &record);

} // namespace readerdesk
