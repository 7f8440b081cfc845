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
        window.show();
        exitCode = app.exec();
    }
    return exitCode;
}
