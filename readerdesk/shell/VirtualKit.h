#pragma once

#include <QStringList>

class QWidget;

namespace readerdesk {

// The device libraries the station has loaded (reader interface, fingerprint scanner,
// fingerprint algorithm, photo decoder) that belong to the virtual device kit: each kit
// library exports ReaderDesk_VirtualDevice, which real device libraries do not. Only
// libraries already loaded are looked at; none is loaded for it. Empty on real devices.
QStringList virtualDevices();

// Marks `window` as a station on the virtual devices `devices`, unmistakably: a banner
// above the form and the title, plus one log line. Called only when `devices` is not
// empty, so the window on real devices stays exactly as it is.
void markVirtualKit(QWidget *window, const QStringList &devices);

} // namespace readerdesk
