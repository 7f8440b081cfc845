#pragma once

#include "StationEvents.h"

#include <QByteArray>
#include <QJsonObject>

namespace readerdesk {

// The station's state as a page sees it in hello and status.
struct StationState {
    bool readerReady = false;
    bool scannerReady = false;
    bool reading = false;
};

// The JSON objects the service sends, one per text frame (docs/service.md).
namespace messages {

constexpr int kProtocolVersion = 1;

QJsonObject hello(const StationState &state);
QJsonObject status(const StationState &state);
// kind, fields (trimmed texts, snake_case keys, dates as the card gives them: YYYYMMDD),
// the photo as a PNG data URL or null, and whether a fingerprint object follows.
QJsonObject card(const ShownCard &card);
QJsonObject fingerprint(const FingerprintOutcome &outcome);
QJsonObject reading(bool reading);
QJsonObject error(const QString &code, const QString &message);

QByteArray text(const QJsonObject &object);

} // namespace messages
} // namespace readerdesk
