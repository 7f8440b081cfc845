#include "PageCommand.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace readerdesk {

PageCommand::Kind PageCommand::parse(const QByteArray &utf8) {
    const QJsonDocument document = QJsonDocument::fromJson(utf8);
    if (!document.isObject())
        return Bad;
    const QString type = document.object().value(QStringLiteral("type")).toString();
    if (type == QLatin1String("start"))
        return Start;
    if (type == QLatin1String("stop"))
        return Stop;
    if (type == QLatin1String("status"))
        return Status;
    return Unknown;
}

} // namespace readerdesk
