/*
 * Puts the reason a service did not start into words and shows it twice: in a label on the window
 * and in a desktop notice. Both use the text from serviceDownText, so they give the same reason.
 */
#include "ServiceBanner.h"

#include "shell/DesktopNotice.h"

#include <QBoxLayout>
#include <QLabel>
#include <QWidget>

namespace readerdesk {

QString serviceDownText(ReaderService::ListenFailure failure, quint16 port) {
    switch (failure) {
    case ReaderService::ListenFailure::InUse:
        return QStringLiteral("网页读卡服务未启动：端口%1已被占用").arg(port);
    case ReaderService::ListenFailure::NotAllowed:
        return QStringLiteral(
                   "网页读卡服务未启动：当前用户无权使用端口%1，请管理员将其加入readerdesk组")
            .arg(port);
    default:
        return QStringLiteral("网页读卡服务未启动：无法使用端口%1").arg(port);
    }
}

void markServiceDown(QWidget *window, ReaderService::ListenFailure failure, quint16 port) {
    const QString text = serviceDownText(failure, port);
    auto *mark = new QLabel(text, window);
    mark->setObjectName(QStringLiteral("serviceDownMark"));
    mark->setAlignment(Qt::AlignCenter);
    mark->setWordWrap(true);
    mark->setStyleSheet(QStringLiteral("background-color: rgb(255, 236, 179); color: rgb(120, "
                                       "60, 0); padding: 4px;"));
    // Index 0 is above the form. Without a layout, or with one that is not a box, the cast gives
    // null and nothing is inserted.
    if (auto *box = qobject_cast<QBoxLayout *>(window->layout()))
        box->insertWidget(0, mark);
    // The notice's title already covers the words before the full-width colon, so its body takes
    // the rest: for InUse on port 1011, 端口1011已被占用. A new text in serviceDownText needs that colon
    // too.
    const int colon = text.indexOf(QStringLiteral("："));
    tellDesktopUser(QStringLiteral("身份证阅读器：网页读卡服务未启动"),
                    text.mid(colon + 1) + QStringLiteral("。网页收不到读卡结果。"));
}

} // namespace readerdesk
