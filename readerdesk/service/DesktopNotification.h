#pragma once

#include <QString>

namespace readerdesk {

// Tells the desktop (org.freedesktop.Notifications on the session bus, without waiting
// for an answer) that a web page of `origin` has connected to the station's service.
// Without a session bus nothing is shown.
void notifyDesktop(const QString &origin);

} // namespace readerdesk
