#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Process-wide message handler of ReaderDesk: every Qt message becomes one line
// "<level> Line(<n>) Fun(<function>) (hh:mm:ss) <text>\r\n" appended to
// <working directory>/Log/log_yyyy-MM-dd.log. Install it with qInstallMessageHandler.
// The day's file stays open from line to line (opened anew when the working directory or
// the date changes, or the file was removed or replaced); each line is written at once,
// with nothing held back in the program.
void LogMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

namespace readerdesk {

// Where the handler reads the local date and time. Production uses the real clock;
// tests put a fixed clock here to place messages either side of midnight.
using LogClock = QDateTime (*)();

// Replaces the handler's clock; nullptr restores the real clock.
void setLogClock(LogClock clock);

} // namespace readerdesk
