#include "StationFixture.h"

#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

void StationFixture::makeWindow() {
    window = std::make_unique<IDReaderN>();
    CShowInformation &reader = WindowProbe::reader(*window);
    QObject::connect(&reader, &CShowInformation::ReadSignal, &receiver,
                     [this](int status) { reports.push_back(status); });
    // Counted on the emitting threads: these tell the phase before the window hears it.
    QObject::connect(
        &reader, &CShowInformation::ReadSignal, &receiver, [this](int) { ++emitted; },
        Qt::DirectConnection);
    FP &fp = WindowProbe::fp(*window);
    QObject::connect(
        &fp, &FP::FPNoSignal, &receiver, [this](int) { compared = true; }, Qt::DirectConnection);
    QObject::connect(
        &fp, &FP::ShowSignal, &receiver, [this] { ++shown; }, Qt::DirectConnection);
    QObject::connect(&fp, &FP::FPSignal, &receiver,
                     [this](int s) { fpSignals << QStringLiteral("F%1").arg(s); });
    QObject::connect(&fp, &FP::FPNoSignal, &receiver,
                     [this](int n) { fpSignals << QStringLiteral("N%1").arg(n); });
    QObject::connect(&fp, &FP::FPScoreSignal, &receiver,
                     [this](float) { fpSignals << QStringLiteral("P"); });
    QObject::connect(&fp, &FP::ShowSignal, &receiver, [this] { fpSignals << "S"; });
    QObject::connect(&fp, &FP::PictureQualitySignal, &receiver, [this](int) { fpSignals << "Q"; });
}

void StationFixture::openWindow() {
    makeWindow();
    window->show();
}

void StationFixture::showWindow() {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
}

int StationFixture::page() const {
    return window->findChild<QStackedWidget *>("m_stackedWidget")->currentIndex();
}

bool StationFixture::waitForText(const char *name, const QString &expected) {
    return QTest::qWaitFor([&] { return text(name) == expected; }, waitMs());
}

int StationFixture::waitMs() {
    return static_cast<int>(readerdesk::test::scaled(readerdesk::test::kStationWait).count());
}

std::vector<unsigned char> StationFixture::fingerprintBlock(unsigned seed, int code) {
    std::vector<unsigned char> block = kit.enrol(seed, code);
    block.resize(1024, 0);
    return block;
}
