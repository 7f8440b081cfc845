#pragma once

#include <string>

namespace readerdesk::test {

// The virtual reader's log of the entries called so far (vreader_call_log), whole.
std::string readerCallLog();

} // namespace readerdesk::test
