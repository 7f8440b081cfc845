/*
 * Plays a scripted demonstration against a running station by placing and lifting virtual cards
 * and fingers, and tells the user on standard output what happens and what to press. run picks
 * four cards from the deck, waits for the station, then goes through the card steps in a fixed
 * order, once or in a loop. The steps follow the station through the counters that DeviceControl
 * reports, and their waits go through waitFor. An interrupt, a closed station or a failed control
 * call throws Ended, which run catches to clear the devices.
 */
#include "DemoScenario.h"

#include "VirtualScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// Set by interrupt() and polled by the waits, so a stop takes effect at the next poll. It is
// atomic because the setter may run outside the demo's normal flow.
std::atomic<bool> g_interrupted{false};

constexpr double kStationStartTimeout = 120.0;
constexpr double kReminderEvery = 20.0;
// The station gives up on a card whose holder puts no finger on within 40 captures.
constexpr double kLongestFingerDelay = 3.0;
// Captures of a settled finger the station should see before it is lifted.
constexpr int kSettledCaptures = VSCANNER_SETTLE_CAPTURES + 2;

// In the order of the VSCANNER_CLASS_* numbers, so that the index is the class.
const char *const kFingerClasses[] = {"arch", "tented-arch", "left-loop", "right-loop", "whorl"};

QString typeName(int type) {
    switch (type) {
    case 0:
        return QStringLiteral("resident identity card");
    case 1:
        return QStringLiteral("Hong Kong/Macao/Taiwan residence permit");
    case 2:
        return QStringLiteral("foreigner's permanent residence card");
    default:
        return QStringLiteral("card");
    }
}

// A path as a person would type it here: relative below the current directory.
QString shortPath(const QString &path) {
    const QString relative = QDir::current().relativeFilePath(path);
    // A path outside the current directory would start with "..", and is then shown as it was
    // given.
    return relative.startsWith(QStringLiteral("..")) ? path : relative;
}

QString title(const DeckCard &card) {
    QString text = typeName(card.type) + QStringLiteral(" '") + card.id + QLatin1Char('\'');
    if (!card.holder.isEmpty())
        text += QStringLiteral(" (") + card.holder + QLatin1Char(')');
    return text;
}

} // namespace

DemoScenario::DemoScenario(DeviceControl &control, const Deck &deck, double paceSeconds, bool loop)
    : m_control(control), m_deck(deck), m_pace(paceSeconds), m_loop(loop) {}

// Does nothing but set the flag; the devices are cleared later, in run.
void DemoScenario::interrupt() {
    g_interrupted = true;
}

void DemoScenario::say(const QString &text) {
    std::printf("%s\n", text.toUtf8().constData());
    // Flushed line by line, so the text keeps pace with the demo even when the output goes to a
    // pipe.
    std::fflush(stdout);
}

// Does not return: the exception unwinds through the current step to run.
void DemoScenario::fail(const QString &error) {
    say(QStringLiteral("vdev demo: ") + error);
    throw Ended();
}

// Polls `done` every 100 ms and returns true once it holds, or false after `timeout` seconds; a
// timeout of 0 or less means no limit. `done` is tested before anything else, so a condition that
// already holds returns at once. The reminder is repeated every `remindEvery` seconds, and an
// empty one is never said. Throws Ended on an interrupt or when the station has closed, so callers
// need not check for either.
bool DemoScenario::waitFor(const std::function<bool()> &done, double timeout,
                           const QString &reminder, double remindEvery) {
    QElapsedTimer clock, sinceReminder;
    clock.start();
    sinceReminder.start();
    while (!done()) {
        if (g_interrupted)
            throw Ended();
        if (m_control.readerStation() == 0) {
            say(QStringLiteral("The station has closed; the demo ends."));
            throw Ended();
        }
        if (timeout > 0 && clock.elapsed() > timeout * 1000)
            return false;
        if (!reminder.isEmpty() && remindEvery > 0 &&
            sinceReminder.elapsed() > remindEvery * 1000) {
            say(reminder);
            sinceReminder.restart();
        }
        QThread::msleep(100);
    }
    return true;
}

// Waits on a condition that never holds, rather than sleeping, so that an interrupt or a closing
// station cuts the pause short. `seconds` has to be above 0, because waitFor takes 0 as no limit.
void DemoScenario::pause(double seconds) {
    waitFor([] { return false; }, seconds);
}

bool DemoScenario::pickCards(QString &error) {
    // The first card of each kind, by description; the decoding edge cases are left out.
    for (const QString &id : m_deck.ids()) {
        DeckCard card;
        QString ignored;
        // A card that cannot be loaded is passed over here without a message; it matters only if
        // its kind is then missing.
        if (id.startsWith(QStringLiteral("edge")) || !m_deck.find(id, card, ignored) ||
            card.jsonPath.isEmpty())
            continue;
        DeckCard *slot = nullptr;
        // Resident cards fill two roles, with and without fingers. A permit without fingers fits
        // none, while a foreigner's card fits either way, as its step uses no finger. This is what
        // lets cardWithFinger take fingers.front() unchecked.
        if (card.type == 0 && !card.fingers.isEmpty())
            slot = &m_resident;
        else if (card.type == 1 && !card.fingers.isEmpty())
            slot = &m_permit;
        else if (card.type == 2)
            slot = &m_foreigner;
        else if (card.type == 0 && card.fingers.isEmpty())
            slot = &m_plain;
        // An empty id marks a free slot, so the first match in name order stays.
        if (slot != nullptr && slot->id.isEmpty())
            *slot = card;
    }
    // Collects all the gaps before failing, so the user learns of them in one message.
    QStringList missing;
    if (m_resident.id.isEmpty())
        missing << QStringLiteral("a resident card with fingerprints");
    if (m_permit.id.isEmpty())
        missing << QStringLiteral("a permit with fingerprints");
    if (m_foreigner.id.isEmpty())
        missing << QStringLiteral("a foreigner's card");
    if (m_plain.id.isEmpty())
        missing << QStringLiteral("a resident card without fingerprints");
    if (missing.isEmpty())
        return true;
    error = QStringLiteral("the deck %1 lacks %2")
                .arg(m_deck.directory(), missing.join(QStringLiteral(", ")));
    return false;
}

int DemoScenario::run() {
    QString error;
    if (!pickCards(error)) {
        say(QStringLiteral("vdev demo: ") + error);
        return 1;
    }
    say(QStringLiteral("vdev demo: cards from %1, pace %2 s. Ctrl+C ends it.")
            .arg(m_deck.directory())
            .arg(m_pace));
    try {
        // The launcher may still be making the state directory when the demo starts.
        QElapsedTimer clock;
        clock.start();
        bool told = false;
        // Goes on once the state directory is usable and a station has opened the reader in it.
        while (!m_control.usable(error) || m_control.readerStation() == 0) {
            // A directory that does not exist yet is worth waiting for; one that exists and is
            // refused ends the demo at once with the reason.
            if (QFileInfo::exists(m_control.directory()) && !m_control.usable(error)) {
                say(QStringLiteral("vdev demo: ") + error);
                return 1;
            }
            if (clock.elapsed() > kStationStartTimeout * 1000) {
                say(QStringLiteral("vdev demo: no station is running: no process has opened "
                                   "the virtual reader of %1 (start one with %2)")
                        .arg(m_control.directory(), DeviceControl::stationCommand()));
                return 1;
            }
            // Nothing has been placed yet, so there is nothing to clear.
            if (g_interrupted)
                return 0;
            if (!told)
                say(QStringLiteral("Waiting for the station to start ..."));
            told = true;
            QThread::msleep(200);
        }
        QString ignored;
        // Starts from an empty reader and scanner, whatever an earlier run left there. Errors are
        // ignored, since a control that really fails shows at the first placement.
        m_control.liftFinger(ignored);
        m_control.liftCard(ignored);
        say(QStringLiteral("The station is up. Press \"读取\" in its window: the demo goes on "
                           "as soon as the station reads."));
        do {
            // The numbering starts again in each round, and the seed of the other person's finger
            // is derived from it.
            m_step = 0;
            cardWithFinger(m_resident, Check::Genuine);
            cardWithFinger(m_permit, Check::Impostor);
            // Comes before the card without fingerprints, whose step tells the operator how to
            // resume reading after this one.
            foreignerCard(m_foreigner);
            cardWithoutFingerprints(m_plain);
            say(m_loop ? QStringLiteral("--- Once more from the start.")
                       : QStringLiteral("Demo done. The station keeps running: place cards with "
                                        "%1 card place <id> (%1 status shows the state).")
                             .arg(shortPath(QCoreApplication::applicationFilePath())));
        } while (m_loop);
    } catch (const Ended &) {
        QString ignored;
        // Leaves no card or finger behind when the demo breaks off in the middle of a step.
        m_control.liftFinger(ignored);
        m_control.liftCard(ignored);
    }
    return 0;
}

void DemoScenario::placeCard(const DeckCard &card) {
    QString error;
    if (!m_control.placeCard(card, error))
        fail(error);
}

void DemoScenario::liftCard() {
    QString error;
    say(QStringLiteral("   The card is taken off the reader."));
    if (!m_control.liftCard(error))
        fail(error);
    // Leaves the reader empty for a second before the next card can follow.
    pause(1.0);
}

// Call it right after placeCard: it notes the generation of the card now lying there and waits
// until the station reports having taken that same one, so an earlier card's read does not count.
// There is no time limit, as a person has to press the button; the reminder comes every 20
// seconds.
void DemoScenario::waitUntilRead(const QString &reminder) {
    const long long placed = m_control.cardGeneration();
    waitFor([&] { return m_control.takenGeneration() == placed; }, 0, reminder, kReminderEvery);
    // A card was read, so the station is reading again.
    m_pausedByForeigner = false;
}

// Runs one finger through placing, settling and lifting. Without an open scanner, or when the
// captures do not come, it says so and returns, and the demo goes on with the card.
void DemoScenario::fingerOnAndOff(quint64 seed, const QString &fingerClass, const QString &what) {
    QString error;
    if (m_control.scannerStation() == 0) {
        say(QStringLiteral("   The station has not opened the fingerprint scanner: no finger "
                           "this time."));
        return;
    }
    say(QStringLiteral("   %1 goes on the scanner; it touches lightly, then presses down.")
            .arg(what));
    if (!m_control.placeLiveFinger(seed, fingerClass, what, error))
        fail(error);
    // Waits for captures, not for a fixed time, because the finger settles by their number. 30
    // seconds without seven of them is taken to mean that no fingerprint pass runs.
    if (!waitFor([&] { return m_control.captures() >= kSettledCaptures; }, 30)) {
        say(QStringLiteral("   The station takes no pictures: no fingerprint pass runs. The "
                           "finger is lifted."));
        m_control.liftFinger(error);
        return;
    }
    say(QStringLiteral(
        "   Settled: the station asks to lift the finger (\"采集成功，请将手指拿开\")."));
    pause(m_pace);
    say(QStringLiteral("   The finger is lifted: the station compares it with the card."));
    if (!m_control.liftFinger(error))
        fail(error);
    // Gives the station up to 10 seconds to go on capturing after the lift. The result is not
    // used, so running out of time is no failure.
    waitFor([&] { return m_control.captures() >= 2; }, 10);
}

void DemoScenario::cardWithFinger(const DeckCard &card, Check check) {
    say(QStringLiteral("%1. A %2 goes on the reader.").arg(++m_step).arg(title(card)));
    placeCard(card);
    waitUntilRead(QStringLiteral("   ... waiting for the station to read the card: press "
                                 "\"读取\"."));
    say(QStringLiteral("   Read: the page shows the holder and the photo; the station asks for "
                       "a finger (\"请将手指放在指纹采集器上\")."));
    // The pace is capped at 3 seconds here: a pace of 5 still brings the finger after 3, before
    // the station gives up on the card.
    pause(std::min(m_pace, kLongestFingerDelay));
    if (check == Check::Genuine) {
        const DeckFinger &finger = card.fingers.front();
        fingerOnAndOff(finger.seed, finger.fingerClass,
                       QStringLiteral("The holder's finger 1 (%1)").arg(fingerName(finger.code)));
        say(QStringLiteral("   Expected: \"比对成功.分数为 ...\" with the finger's name."));
    } else {
        // The step number picks a seed and a class: the permit is step 2, so n is 3, the seed
        // 900003 and the class right-loop. The same finger therefore comes in each round.
        const quint64 n = 1 + static_cast<quint64>(m_step);
        fingerOnAndOff(900000 + n, QString::fromLatin1(kFingerClasses[n % 5]),
                       QStringLiteral("Another person's finger"));
        say(QStringLiteral("   Expected: \"比对失败.分数为 ...\": not the holder's finger."));
    }
    pause(m_pace + 1.0);
    liftCard();
}

void DemoScenario::foreignerCard(const DeckCard &card) {
    say(QStringLiteral("%1. A %2 goes on the reader.").arg(++m_step).arg(title(card)));
    placeCard(card);
    waitUntilRead(QStringLiteral("   ... waiting for the station to read the card: press "
                                 "\"读取\"."));
    say(QStringLiteral("   Read: page 2 shows the foreigner's card. No fingerprint check for "
                       "this card, and the station stops reading after it."));
    pause(m_pace + 1.0);
    liftCard();
    // Set only after the card was read and lifted, as waitUntilRead clears it; the next step uses
    // it to tell the operator to restart reading.
    m_pausedByForeigner = true;
}

void DemoScenario::cardWithoutFingerprints(const DeckCard &card) {
    say(QStringLiteral("%1. A %2 goes on the reader.").arg(++m_step).arg(title(card)));
    // Said before the card is placed, so the operator knows what to press while the demo waits for
    // the read.
    if (m_pausedByForeigner)
        say(QStringLiteral("   The operator presses \"停止\" then \"读取\" to go on reading."));
    placeCard(card);
    waitUntilRead(QStringLiteral("   ... waiting for the station to read the card: press "
                                 "\"停止\" then \"读取\"."));
    say(QStringLiteral("   Read: this card carries no fingerprints, so the station shows it and "
                       "reads on."));
    pause(m_pace + 1.0);
    liftCard();
}
