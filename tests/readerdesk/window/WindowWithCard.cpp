// The window as an operator sees it right after a resident card with fingerprints was
// read and the holder put a finger on the scanner: the program's window on the virtual
// devices, set up as the program sets it up (desktop scaling included), with a card placed
// on the reader and Read pressed. Once the card and the live fingerprint image are on
// screen it prints the geometry of every visible widget, then "ready", and runs until it
// is ended. scripts/screenshot --card uses it.
//
// Geometry lines, in device pixels: "window <x> <y> <w> <h>" (the client area on the
// screen), "widget <name> <x> <y> <w> <h>" (relative to the window), "picture <name> <w>
// <h>" (a label's picture), and "clipped <name>" for a label whose text is wider or taller
// than the label.
#include "DeviceKit.h"
#include "SampleCards.h"
#include "WindowWidgets.h"

#include "shell/IDReaderN.h"
#include "shell/LogMessageHandler.h"
#include "view/DesktopScale.h"

#include <QApplication>
#include <QIcon>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

QRect deviceRect(const QRect &logical, qreal ratio) {
    return QRect(qRound(logical.x() * ratio), qRound(logical.y() * ratio),
                 qRound(logical.width() * ratio), qRound(logical.height() * ratio));
}

void printRect(const char *kind, const QString &name, const QRect &r) {
    std::printf("%s %s%s%d %d %d %d\n", kind, qPrintable(name), name.isEmpty() ? "" : " ", r.x(),
                r.y(), r.width(), r.height());
}

void printLayout(const QWidget &window) {
    const qreal ratio = window.devicePixelRatioF();
    printRect("window", QString(), deviceRect(window.geometry(), ratio));
    for (const QWidget *widget : window.findChildren<QWidget *>()) {
        if (widget->objectName().isEmpty() || !widget->isVisible())
            continue;
        const QRect logical(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        printRect("widget", widget->objectName(), deviceRect(logical, ratio));
        const auto *label = qobject_cast<const QLabel *>(widget);
        if (label == nullptr)
            continue;
        const QPixmap shown = picture(label);
        if (!shown.isNull())
            std::printf("picture %s %d %d\n", qPrintable(label->objectName()), shown.width(),
                        shown.height());
        // A label without word wrap asks for its text's whole extent.
        const QSize needed = label->sizeHint();
        if (!label->text().isEmpty() &&
            (needed.width() > label->width() || needed.height() > label->height()))
            std::printf("clipped %s\n", qPrintable(label->objectName()));
    }
}

} // namespace

int main(int argc, char *argv[]) {
    readerdesk::enableDesktopScaling();
    QApplication app(argc, argv);
    qInstallMessageHandler(LogMessageHandler);

    IDReaderN window(nullptr);
    window.setWindowIcon(QIcon(QStringLiteral(":/IDReader/ovk.ico")));
    window.show();

    // The sample resident's card, of a holder whose name fits the label at every scale.
    vreader::ResidentCardText card = residentCard();
    card.name = "张伟";
    card.sex = "1";
    card.birth = "19850314";
    card.id = "110101198503140017";
    placeCard(vreader::makeCardText(card), cardBlock(11, true, 12, true));
    DeviceKit kit;
    kit.placeFinger(7, 100);
    // Read is pressed on a window that is up, as an operator does: on a loaded machine the
    // first paint can outlast the polling thread's wait after its first report.
    if (!QTest::qWaitForWindowExposed(&window, 60000)) {
        std::fputs("window-with-card: the window was not shown\n", stderr);
        return 1;
    }
    QTest::qWait(500);
    button(window, "pushButton")->click();

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (label(window, "tpye_label")->text().isEmpty() ||
            picture(label(window, "PIC_label_2")).isNull())
            return;
        poll.stop();
        // The captured image stays on screen; the pass waits for the finger to be lifted.
        printLayout(window);
        std::puts("ready");
        std::fflush(stdout);
    });
    poll.start(50);
    return app.exec();
}
