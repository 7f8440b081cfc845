/*
 * Swaps Qt's message handler for one that appends to a process-wide list under a mutex, and puts
 * the earlier handler back on destruction. List and saved handler are shared, so only one capture
 * may live at a time.
 */
#include "LogCapture.h"

#include <QString>
#include <QtGlobal>

#include <mutex>

namespace {

std::mutex g_logMutex;
std::vector<std::string> g_log;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType, const QMessageLogContext &, const QString &message) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.push_back(message.toStdString());
}

} // namespace

LogCapture::LogCapture() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
    g_previous = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(g_previous);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log;
}
