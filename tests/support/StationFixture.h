// The station as the window tests drive it: the program's window on whatever devices the
// library path gives, the virtual scanner and algorithm steered through the kit, and what
// the window's threads report, as they emit it and as the window's thread receives it. A
// test fixture derives from it beside ::testing::Test (or TestWithParam); waits are the
// RD_TRY_ assertions of TryWait.h.
#pragma once

#include "DeviceKit.h"
#include "ModalBoxCloser.h"
#include "TryWait.h"
#include "WindowProbe.h"
#include "WindowWidgets.h"

#include "shell/IDReaderN.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

class StationFixture {
public:
    StationFixture() = default;
    StationFixture(const StationFixture &) = delete;
    StationFixture &operator=(const StationFixture &) = delete;
    virtual ~StationFixture() = default;

    // The devices are set up before the window exists; it opens them when constructed.
    // The window made and shown, every report and fingerprint signal followed.
    void openWindow();
    // The same, not shown: for slots called directly.
    void makeWindow();
    // Shows the window made and waits until it is laid out (labels have their real sizes).
    void showWindow();

    QString text(const char *name) const { return label(*window, name)->text(); }
    // Cards pad their fields with blanks, which the display keeps: compare without them.
    QString padded(const char *name) const { return text(name).trimmed(); }
    bool hasPicture(const char *name) const { return !picture(label(*window, name)).isNull(); }
    // The card page on screen: 0 resident card, 1 permit, 2 foreigner's card.
    int page() const;
    void clickRead() { button(*window, "pushButton")->click(); }
    void clickStop() { button(*window, "pushButton_3")->click(); }

    // For a helper that says what it saw rather than asserting (tests wait with RD_TRY_EQ):
    // whether `name` came to show `expected` within the station's wait.
    bool waitForText(const char *name, const QString &expected);
    // The station's wait (kStationWait, scaled) for such a helper's own QTest::qWaitFor.
    static int waitMs();

    // The card's fingerprint block: a template of `seed`'s finger at `code`, then an absent
    // one.
    std::vector<unsigned char> fingerprintBlock(unsigned seed, int code);

    QObject receiver;
    std::vector<int> reports;          // the polling thread's reports, as this thread receives them
    std::atomic<int> emitted{0};       // reports emitted, counted on the polling thread
    QStringList fpSignals;             // F<status>, N<n>, P (score), S (show), Q, as received
    std::atomic<bool> compared{false}; // a comparison ended (FPNoSignal emitted)
    std::atomic<int> shown{0};         // images shown (ShowSignal emitted)
    DeviceKit kit;
    std::unique_ptr<IDReaderN> window;
};
