#include "records/RecordsHost.h"
#include "service/ReaderServiceHost.h"
#include "shell/IDReaderN.h"
#include "shell/LogMessageHandler.h"
#include "view/DesktopScale.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[]) {
    // Before the application object: Qt reads these when it sets up the screens.
    readerdesk::enableDesktopScaling();
    QApplication app(argc, argv);
    qInstallMessageHandler(LogMessageHandler);

    int exitCode = 0;
    {
        // The window goes before the application object: its destruction stops the
        // threads and releases the devices while Qt is still up.
        IDReaderN window(nullptr);
        window.setWindowIcon(QIcon(QStringLiteral(":/IDReader/ovk.ico")));
        // The local reader service for web pages: null (nothing at all) unless an
        // administrator listed the origins that may use it. Goes before the window.
        const auto service = readerdesk::ReaderServiceHost::fromEnvironment(window);
        // The records of reads, off unless an administrator turned them on, and the print
        // copy of the card on screen.
        const auto records = readerdesk::RecordsHost::fromEnvironment(window);
        window.show();
        exitCode = app.exec();
    }
    return exitCode;
}
