#pragma once

#include <QByteArray>

namespace readerdesk {

// What a page's text message asks for: one JSON object with a "type".
struct PageCommand {
    enum Kind {
        Start,   // {"type":"start"}: as pressing 读取
        Stop,    // {"type":"stop"}: as pressing 停止
        Status,  // {"type":"status"}
        Unknown, // an object with another type or none: error unknown_request
        Bad,     // not a JSON object: error bad_request
    };

    static Kind parse(const QByteArray &utf8);
};

} // namespace readerdesk
