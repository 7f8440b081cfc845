/*
 * Asks for the log's length first, then copies it with one spare byte, dropped afterwards.
 */
#include "CallLog.h"

#include <VirtualReader.h>

namespace readerdesk::test {

std::string readerCallLog() {
    std::string log(static_cast<size_t>(vreader_call_log(nullptr, 0)) + 1, '\0');
    vreader_call_log(log.data(), static_cast<int>(log.size()));
    log.pop_back();
    return log;
}

} // namespace readerdesk::test
