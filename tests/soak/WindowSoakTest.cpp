// The whole station in one process, card after card: read, display, fingerprint pass,
// polling resumed, the next card. WINDOW_SOAK_CARDS sets the number of cards (CTest runs
// a few; run it by hand for a soak):
//   WINDOW_SOAK_CARDS=200 LD_LIBRARY_PATH=build/devices/lib READERDESK_VDEV_DIR=
//   QT_QPA_PLATFORM=offscreen build/tests/soak/window_soak
// Every read result must reach the window, in the order the polling thread reported it;
// each card must be shown on its page with its name and photo, and each pass must end in
// a match. Prints the cards, the time and the resident memory at the start and the end.
#include "ResidentMemory.h"
#include "SampleCards.h"
#include "StationFixture.h"

#include <VirtualReader.h>

#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What card i is: a resident card or permit with one template of finger `seed`, a permit
// without fingerprints, or a foreigner's card (which holds polling until Stop and Read).
struct CardPlan {
    int type;
    bool fingerprints;
    unsigned seed;
    QString name; // as the page shows it, blanks trimmed
};

CardPlan plan(int i) {
    const QString number = QString::number(i).rightJustified(4, QLatin1Char('0'));
    switch (i % 5) {
    case 0:
    case 1:
        return {0, true, 7u + static_cast<unsigned>(i % 3), QStringLiteral("张三") + number};
    case 2:
        return {1, true, 7u + static_cast<unsigned>(i % 3), QStringLiteral("陈大文") + number};
    case 3:
        return {1, false, 0, QStringLiteral("黄小明") + number};
    default:
        return {2, false, 0, QStringLiteral("SMITH ") + number};
    }
}

const char *nameLabel(int type) {
    return type == 0 ? "name_label" : type == 1 ? "Hname_label" : "Fenglishname_label";
}

const char *photoLabel(int type) {
    return type == 0 ? "PIC_label" : type == 1 ? "hPIC_label" : "fPIC_label";
}

class WindowSoak : public ::testing::Test, public StationFixture {};

TEST_F(WindowSoak, CardsThroughTheWholeFlow) {
    const char *count = std::getenv("WINDOW_SOAK_CARDS");
    const int cards = count ? std::atoi(count) : 5;
    ASSERT_GT(cards, 0);

    openWindow();
    ASSERT_EQ(label(*window, "label_12")->text(), "指纹采集初始化成功");
    CShowInformation &reader = WindowProbe::reader(*window);
    FP &fp = WindowProbe::fp(*window);

    std::vector<std::vector<unsigned char>> templates;
    for (unsigned seed = 7; seed < 10; ++seed)
        templates.push_back(fingerprintBlock(seed, 11));

    // Reported on the polling thread, as emitted; received on this one, after the window.
    std::mutex emittedLock;
    std::vector<int> emitted;
    QObject::connect(
        &reader, &CShowInformation::ReadSignal, &reader,
        [&](int status) {
            std::lock_guard<std::mutex> lock(emittedLock);
            emitted.push_back(status);
        },
        Qt::DirectConnection);
    QObject receiver;
    std::vector<int> received;
    int shown = 0; // cards read and checked on screen
    int matched = 0;
    bool stopAndRead = false;

    auto place = [&](int i) {
        const CardPlan p = plan(i);
        if (p.type == 2) {
            vreader::ForeignerCardText card = foreignerCard();
            card.englishName = p.name.toStdString();
            placeCard(vreader::makeCardText(card));
        } else {
            vreader::ResidentCardText card = residentCard(p.type == 1);
            card.name = p.name.toStdString();
            placeCard(vreader::makeCardText(card),
                      p.fingerprints ? templates[p.seed - 7] : std::vector<unsigned char>{});
        }
    };

    QObject::connect(&reader, &CShowInformation::ReadSignal, &receiver, [&](int status) {
        received.push_back(status);
        if (status < 0)
            return;
        const CardPlan p = plan(shown);
        EXPECT_EQ(status, p.type) << "card " << shown;
        EXPECT_EQ(label(*window, nameLabel(p.type))->text().trimmed(), p.name) << "card " << shown;
        EXPECT_FALSE(picture(label(*window, photoLabel(p.type))).isNull()) << "card " << shown;
        EXPECT_EQ(window->findChild<QStackedWidget *>("m_stackedWidget")->currentIndex(), p.type);
        if (p.fingerprints)
            kit.placeFinger(p.seed, 100);
        ++shown;
        if (shown < cards)
            place(shown); // read once polling resumes
        if (p.type == 2)
            stopAndRead = true;
    });
    QObject::connect(&fp, &FP::FPSignal, &receiver, [&](int status) {
        if (status == 2)
            kit.liftFinger();
    });
    QObject::connect(&fp, &FP::FPScoreSignal, &receiver, [&](float score) {
        EXPECT_GT(score, 0.68f) << "card " << shown - 1;
        if (score > 0.68f)
            ++matched;
    });

    const long rssStart = readerdesk::test::residentKiB();
    const auto start = std::chrono::steady_clock::now();
    place(0);
    button(*window, "pushButton")->click();
    while (shown < cards) {
        const int before = shown;
        // A card takes a read, a pass of a few 200 ms cycles and the loop's pause.
        RD_TRY_TRUE_WITHIN(shown > before || stopAndRead, std::chrono::seconds(30))
            << "card " << shown << " never reached the window";
        if (stopAndRead) {
            // The foreigner's card holds polling: the operator stops and reads again.
            stopAndRead = false;
            button(*window, "pushButton_3")->click();
            button(*window, "pushButton")->click();
        }
        if (shown % 50 == 0 && shown != before)
            std::printf("window-soak: %d cards, RSS %ld KiB\n", shown,
                        readerdesk::test::residentKiB());
    }
    // The last pass runs to its score.
    const int expectedMatches = [&] {
        int n = 0;
        for (int i = 0; i < cards; ++i)
            n += plan(i).fingerprints;
        return n;
    }();
    RD_TRY_EQ_WITHIN(matched, expectedMatches, std::chrono::seconds(30));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long rssEnd = readerdesk::test::residentKiB();

    window.reset(); // both threads finished: nothing more is emitted
    // The reports still queued for this thread arrive (the comparison below says which
    // are missing when they do not).
    (void)QTest::qWaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(emittedLock);
            return received.size() >= emitted.size();
        },
        5000);
    {
        std::lock_guard<std::mutex> lock(emittedLock);
        EXPECT_EQ(received, emitted) << "every report reaches the window, in order";
    }
    int reads = 0;
    for (int status : received)
        reads += status >= 0;
    EXPECT_EQ(reads, cards);
    std::printf("window-soak: %d cards (%d passes, %d matched), %zu reports, %.1f s\n", shown,
                expectedMatches, matched, received.size(), seconds);
    std::printf("window-soak: RSS %ld KiB at the start, %ld KiB at the end\n", rssStart, rssEnd);
}

} // namespace
