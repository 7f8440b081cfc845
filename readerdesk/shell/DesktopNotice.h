#pragma once

#include <QString>

namespace readerdesk {

// Tells the desktop user about a failure the window alone would leave unexplained: a line
// in the user's journal (tag readerdesk) and, on a real display, a desktop notification.
// Neither touches the daily log, which keeps the station's own lines.
void tellDesktopUser(const QString &summary, const QString &body);

} // namespace readerdesk
