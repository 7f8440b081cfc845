/*
 * Turns two environment texts into a mode and a retention in days. Parsing starts from the
 * defaults and overwrites only what is valid, so bad input leaves Off or 30 days in place and can
 * add a line to the problem list.
 */
#include "RecordSettings.h"

namespace readerdesk {

RecordSettings RecordSettings::parse(const QString &mode, const QString &days,
                                     QStringList *problems) {
    RecordSettings settings;
    // Matching is case-sensitive after trimming: "Full" leaves the records off and is reported.
    const QString name = mode.trimmed();
    if (name == QLatin1String("results")) {
        settings.mode = Results;
    } else if (name == QLatin1String("full")) {
        settings.mode = Full;
    } else if (!name.isEmpty() && name != QLatin1String("off") && problems != nullptr) {
        problems->append(QStringLiteral("Records off: READERDESK_RECORDS is not off, results or "
                                        "full: ") +
                         name.left(20));
    }
    // Blank days mean the default without a message. With records off, bad days are not reported
    // either, since nothing is kept.
    if (!days.trimmed().isEmpty()) {
        bool ok = false;
        const int value = days.trimmed().toInt(&ok);
        if (ok && value >= 1 && value <= kMaxDays) {
            settings.days = value;
        } else if (problems != nullptr && settings.enabled()) {
            problems->append(QStringLiteral("Records kept %1 days: READERDESK_RECORDS_DAYS is not "
                                            "a number of days from 1 to %2: ")
                                 .arg(kDefaultDays)
                                 .arg(kMaxDays) +
                             days.left(20));
        }
    }
    return settings;
}

RecordSettings RecordSettings::fromEnvironment(QStringList *problems) {
    return parse(qEnvironmentVariable("READERDESK_RECORDS"),
                 qEnvironmentVariable("READERDESK_RECORDS_DAYS"), problems);
}

} // namespace readerdesk
