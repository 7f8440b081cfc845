#pragma once

#include "Deck.h"
#include "DeviceControl.h"

#include <functional>

// `vdev demo`: cards of the deck placed and read one after another, a genuine and an
// impostor finger checked, at a pace a person can follow, each step told on the terminal.
class DemoScenario {
public:
    DemoScenario(DeviceControl &control, const Deck &deck, double paceSeconds, bool loop);
    // 0 when the scenario ran (or the station closed), 1 when it could not start.
    int run();

    // Set from a signal handler: the scenario lifts what it placed and ends.
    static void interrupt();

private:
    enum class Check { Genuine, Impostor };
    class Ended {}; // the station closed or the demo was interrupted

    bool pickCards(QString &error);
    void cardWithFinger(const DeckCard &card, Check check);
    void foreignerCard(const DeckCard &card);
    void cardWithoutFingerprints(const DeckCard &card);

    void placeCard(const DeckCard &card);
    void waitUntilRead(const QString &reminder);
    void fingerOnAndOff(quint64 seed, const QString &fingerClass, const QString &what);
    void liftCard();

    // Waits until `done` holds; false after `timeout` seconds. Says `reminder` every
    // `remindEvery` seconds. Throws Ended when the station goes away.
    bool waitFor(const std::function<bool()> &done, double timeout, const QString &reminder = {},
                 double remindEvery = 0);
    void pause(double seconds);
    void say(const QString &text);
    void fail(const QString &error); // says it and throws Ended

    DeviceControl &m_control;
    const Deck &m_deck;
    double m_pace;
    bool m_loop;
    int m_step = 0;
    bool m_pausedByForeigner = false;
    DeckCard m_resident, m_permit, m_foreigner, m_plain;
};
