#pragma once

#include <QString>

namespace readerdesk {

// A desktop notification (org.freedesktop.Notifications on the session bus, sent without
// waiting for an answer). With no session bus, or offscreen where nobody would see it,
// nothing is shown.
void showDesktopNotice(const QString &summary, const QString &body);

// Tells the desktop user about a failure the window alone would leave unexplained: a line
// in the user's journal (tag readerdesk) and a desktop notification. Neither touches the
// daily log, which keeps the station's own lines.
void tellDesktopUser(const QString &summary, const QString &body);

} // namespace readerdesk
