#pragma once

#include "RecordSettings.h"
#include "records/Record.h"
#include "service/StationEvents.h"

namespace readerdesk {

// The record of a card the window showed at `time`, as `mode` keeps it: results (the
// document number masked, no other field, no photo) or full (every field the page shows and
// the photo). Its fingerprint result is empty until the check ends.
Record recordOf(const ShownCard &card, RecordSettings::Mode mode, const QDateTime &time);

} // namespace readerdesk
