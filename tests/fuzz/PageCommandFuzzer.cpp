// Fuzz target: a page's text message as the service reads it (PageCommand::parse, its own
// JSON reader). Every input is one of the five kinds, the same however often it is read
// and whether it came as bytes or through the QString a text frame arrives as, and the
// same as Qt's parser makes of it: a command or an unknown object is one to Qt too, and
// the JSON Qt writes for any object it reads the reader reads as Qt does. Qt's parser
// leaks on a key given twice that holds containers, so its allocations are not counted.
#include "service/PageCommand.h"
#include "service/ServiceMessages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "page command fuzz: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    using readerdesk::PageCommand;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const PageCommand::Kind kind = PageCommand::parse(bytes);
    if (kind < PageCommand::Start || kind > PageCommand::Bad)
        fail("a kind out of range");
    if (PageCommand::parse(bytes) != kind)
        fail("two reads differ");
    __lsan_disable();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    __lsan_enable();
    const QString type = document.object().value(QStringLiteral("type")).toString();
    // Qt's parser is lenient (raw control bytes, unknown escapes): what the reader refuses
    // Qt may take. What Qt writes is strict JSON, and of that the reader makes what Qt does.
    if (document.isObject()) {
        const QByteArray canonical = document.toJson(QJsonDocument::Compact);
        const PageCommand::Kind expected = type == QLatin1String("start")    ? PageCommand::Start
                                           : type == QLatin1String("stop")   ? PageCommand::Stop
                                           : type == QLatin1String("status") ? PageCommand::Status
                                                                             : PageCommand::Unknown;
        if (PageCommand::parse(canonical) != expected)
            fail("reads Qt's own JSON otherwise");
    }
    switch (kind) {
    case PageCommand::Start:
    case PageCommand::Stop:
    case PageCommand::Status: {
        static const char *const kTypes[] = {"start", "stop", "status"};
        if (document.isObject() && type != QLatin1String(kTypes[kind]))
            fail("a command that Qt reads as an object of another type");
        break;
    }
    case PageCommand::Unknown:
        // Qt refuses some valid JSON (a number beyond a double): only a command is wrong.
        if (type == QLatin1String("start") || type == QLatin1String("stop") ||
            type == QLatin1String("status"))
            fail("unknown, yet an object of a known type to Qt");
        break;
    case PageCommand::Bad:
        break;
    }
    // A text frame arrives as valid UTF-8 only; through QString it means the same.
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() == bytes && PageCommand::parse(text.toUtf8()) != kind)
        fail("the frame's text and its bytes differ");
    // The answer to anything but a command is one JSON object.
    if (kind >= PageCommand::Unknown) {
        const QByteArray answer = readerdesk::messages::text(readerdesk::messages::error(
            kind == PageCommand::Unknown ? QStringLiteral("unknown_request")
                                         : QStringLiteral("bad_request"),
            QStringLiteral("expected")));
        if (!QJsonDocument::fromJson(answer).isObject())
            fail("the error answer is not an object");
    }
    return 0;
}
