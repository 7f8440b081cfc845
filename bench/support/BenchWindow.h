#pragma once

// The station's window as the benchmarks that drive it bring it up.
#include <shell/IDReaderN.h>

#include <QEventLoop>
#include <QIcon>
#include <QTimer>
#include <QWindow>

namespace bench {

// Runs the calling thread's event loop for `ms` milliseconds.
inline void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Shows the window as main() does and lets it come up; false when it was not exposed.
inline bool showStationWindow(IDReaderN &window) {
    window.setWindowIcon(QIcon(QStringLiteral(":/IDReader/ovk.ico")));
    window.show();
    runFor(300);
    return window.windowHandle() != nullptr && window.windowHandle()->isExposed();
}

// True for the event that repaints `window`: its update request, which Qt delivers to the
// widget or to its QWindow.
inline bool isWindowRepaint(const QObject *receiver, const QEvent *event, const QWidget *window) {
    return event->type() == QEvent::UpdateRequest && window != nullptr &&
           (receiver == window || receiver == window->windowHandle());
}

} // namespace bench
