// Start-up probe, preloaded into the unchanged ReaderDesk program by the start-up
// benchmark (LD_PRELOAD). It is bench tooling, not part of the station:
//  - before main, it attaches the virtual reader to the port named by
//    READERDESK_PROBE_PORT (the station then scans 1001 upwards to it);
//  - when the application object is created, it watches for the first expose of a
//    top-level window, lets the window handle it (which paints it), and then writes
//    "<CLOCK_MONOTONIC seconds> <RSS KiB> <SDT_OpenPort calls> <process CPU seconds>
//    <anonymous KiB> <PSS KiB>" to the file named by
//    READERDESK_PROBE_OUT and asks the application to quit.
#include "BenchReport.h"

#include <VirtualReader.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace {

struct AttachReader {
    AttachReader() {
        if (const char *port = std::getenv("READERDESK_PROBE_PORT"))
            vreader_set_port(std::atoi(port));
    }
} g_attachReader;

class FirstExposeProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (m_done || event->type() != QEvent::Expose)
            return false;
        auto *window = qobject_cast<QWindow *>(watched);
        if (window == nullptr || !window->isTopLevel() || !window->isExposed())
            return false;
        m_done = true;
        // Deliver the expose now, so that the clock is read after the window painted.
        const bool handled = watched->event(event);
        const double now = bench::monotonicSeconds();
        if (const char *out = std::getenv("READERDESK_PROBE_OUT")) {
            if (std::FILE *f = std::fopen(out, "w")) {
                const bench::Memory memory = bench::memory();
                std::fprintf(f, "%.9f %.0f %d %.6f %.0f %.0f\n", now, memory.rss * 1024.0,
                             vreader_call_count("SDT_OpenPort"), bench::processCpuSeconds(),
                             memory.anonymous * 1024.0, memory.pss * 1024.0);
                std::fclose(f);
            }
        }
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return handled;
    }

private:
    bool m_done = false;
};

void installProbe() {
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(new FirstExposeProbe(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
