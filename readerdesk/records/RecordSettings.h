#pragma once

#include <QString>
#include <QStringList>

namespace readerdesk {

// The administrator's settings of the records of reads, from the environment the launcher
// prepared: READERDESK_RECORDS (off, results or full; default off: nothing is kept, no file
// is made) and READERDESK_RECORDS_DAYS (days a record is kept, default 30).
struct RecordSettings {
    enum Mode { Off, Results, Full };
    static constexpr int kDefaultDays = 30;
    static constexpr int kMaxDays = 3650;

    Mode mode = Off;
    int days = kDefaultDays;

    bool enabled() const { return mode != Off; }

    // A mode that is not one of the three keeps nothing; days that are not a whole number
    // from 1 to kMaxDays are the default. Each is said in `problems`, one line each.
    static RecordSettings parse(const QString &mode, const QString &days,
                                QStringList *problems = nullptr);
    static RecordSettings fromEnvironment(QStringList *problems = nullptr);
};

} // namespace readerdesk
