// The window as an operator sees it right after a resident card with fingerprints was
// read: the program's window on the virtual devices, with a card placed on the reader and
// Read pressed. Prints "ready" once the card is on screen and runs until it is ended.
// scripts/screenshot --card uses it.
#include "../fingerprint/DeviceKit.h"
#include "WindowFixture.h"

#include "shell/LogMessageHandler.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    qInstallMessageHandler(LogMessageHandler);

    IDReaderN window(nullptr);
    window.setWindowIcon(QIcon(QStringLiteral(":/IDReader/ovk.ico")));
    window.show();

    vreader::ResidentCardText card;
    card.name = "张伟";
    card.sex = "1";
    card.nation = "01";
    card.birth = "19850314";
    card.address = "北京市东城区景山前街4号";
    card.id = "110101198503140017";
    card.issue = "北京市公安局东城分局";
    card.startDate = "20200101";
    card.endDate = "20400101";
    placeCard(vreader::makeCardText(card), cardBlock(11, true, 12, true));
    button(window, "pushButton")->click();

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (label(window, "tpye_label")->text().isEmpty())
            return;
        poll.stop();
        std::puts("ready");
        std::fflush(stdout);
    });
    poll.start(50);
    return app.exec();
}
