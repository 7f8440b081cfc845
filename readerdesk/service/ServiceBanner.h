#pragma once

#include "ReaderService.h"

class QWidget;

namespace readerdesk {

// The words for a service that did not start, as the window and the desktop say them.
QString serviceDownText(ReaderService::ListenFailure failure, quint16 port);

// Marks `window` with a banner above its form saying that the service did not start and
// why, and tells the desktop user (journal and notification): a page would otherwise wait
// for a station that never answers, with nothing on screen to say so.
void markServiceDown(QWidget *window, ReaderService::ListenFailure failure, quint16 port);

} // namespace readerdesk
