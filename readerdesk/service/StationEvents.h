#pragma once

#include "shell/CardSnapshot.h"

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <utility>

namespace readerdesk {

// A card as the window has just shown it: its document type, the part of the snapshot of
// that type (the other parts zero) and the photo it shows (null when none).
struct ShownCard {
    // This read's number in the station's run: 1, 2, ... never reused. What is said later of
    // the card (its fingerprint check) carries the same number.
    quint64 read = 0;
    int type = -1;
    CardSnapshot fields{};
    QImage photo;
};

// How the fingerprint check of the card on screen ended, as the window shows it.
struct FingerprintOutcome {
    enum Result { Match, NoMatch, Timeout, NoTemplates, NotStored, Unavailable };

    FingerprintOutcome(Result result = Unavailable, bool hasScore = false, double score = 0.0,
                       QString finger = QString())
        : result(result), hasScore(hasScore), score(score), finger(std::move(finger)) {}

    quint64 read = 0; // the read of the card that was checked (ShownCard::read)
    Result result;
    bool hasScore;
    double score;   // as the window shows it, two digits after the point
    QString finger; // the finger's name the window shows with a match; else empty
};

// What the window shows, told to observers on other threads (the local reader service).
// It lives in the window and emits on the GUI thread; receivers elsewhere get queued
// copies and never touch a widget. Nothing is emitted while no one observes, so a station
// without the service does exactly what it did before.
class StationEvents : public QObject {
    Q_OBJECT

public:
    bool observed() const { return m_observers > 0; }
    // Each observer (the service, the records) says so on the GUI thread before its thread
    // starts, and again when it goes: one going leaves the others observing.
    void setObserved(bool observed) { m_observers += observed ? 1 : (m_observers > 0 ? -1 : 0); }

signals:
    void cardShown(const readerdesk::ShownCard &card);
    void fingerprintEnded(const readerdesk::FingerprintOutcome &outcome);
    // Read or Stop was pressed (by the operator, or by a page's command).
    void readingChanged(bool reading);
    // A reader was found after start-up (读取 scans the ports again when none answered).
    void readerChanged(bool ready);

private:
    int m_observers = 0;
};

} // namespace readerdesk

Q_DECLARE_METATYPE(readerdesk::ShownCard)
Q_DECLARE_METATYPE(readerdesk::FingerprintOutcome)
