// The window's repaint after each card, against a whole repaint; run at scales 1, 2, 1.25.
#include "StationFixture.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace readerdesk;

class WindowRepaintTest : public ::testing::Test, public StationFixture {};

// The widgets a card changes paint over kept pictures of what lies beneath them, so that
// the group boxes beneath are not drawn again. What is on screen after each change must be
// what a whole repaint without those pictures draws, pixel for pixel.
TEST_F(WindowRepaintTest, ChangedWidgetsRepaintAloneAsTheWholeWindowWould) {
    makeWindow();
    ASSERT_NO_FATAL_FAILURE(showWindow());
    // A run at another scale must really paint at that many device pixels to the logical
    // one.
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    ASSERT_EQ(window->devicePixelRatioF(), factor.isEmpty() ? 1.0 : factor.toDouble());
    QBackingStore *store = window->backingStore();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->paintDevice()->devType(), int(QInternal::Image));
    const auto screen = [&] {
        // Everything posted so far (layout requests, then the update request) is handled.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
        return static_cast<const QImage *>(store->paintDevice())->copy();
    };
    OpaqueBackdrop &backdrop = WindowProbe::backdrop(*window);
    screen();

    struct Step {
        int status;
        QColor photo;
        const char *name;    // written into the name label of the card's page
        const char *address; // and the address, which changes the row's layout
    };
    const Step steps[] = {
        {0, Qt::darkCyan, "张三", "北京市东城区"},
        {1, Qt::darkRed, "陈小梅", "广东省深圳市福田区福华三路国际商会中心"},
        {2, Qt::darkGreen, "ANNA MARIA SCHMIDT", ""},
        {0, Qt::darkBlue, "欧阳明月", "上海市浦东新区世纪大道一百号二十层"},
        {0, Qt::darkBlue, "李四", "北京市"},
        // Layouts seen before: the pictures kept for them are painted again.
        {2, Qt::darkGreen, "ANNA MARIA SCHMIDT", ""},
        {0, Qt::darkCyan, "张三", "北京市东城区"},
        {-1, Qt::black, "", ""},
    };
    const char *names[] = {"name_label", "Hname_label", "Fenglishname_label"};
    const char *addresses[] = {"address_label", "Haddress_label", "FPermantrResidencePermit_label"};
    for (const Step &step : steps) {
        QImage photo(102, 126, QImage::Format_RGB888);
        photo.fill(step.photo);
        ASSERT_TRUE(photo.save("zp.bmp", "BMP"));
        window->mReadSignal(step.status);
        if (step.status >= 0) {
            label(*window, names[step.status])->setText(QString::fromUtf8(step.name));
            label(*window, addresses[step.status])->setText(QString::fromUtf8(step.address));
        }
        const QImage changed = screen();

        backdrop.setEnabled(false);
        window->repaint();
        const QImage whole = screen();
        backdrop.setEnabled(true);
        window->repaint();
        screen();

        ASSERT_EQ(changed.size(), whole.size());
        int differing = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x)
                differing += changed.pixel(x, y) != whole.pixel(x, y);
        }
        EXPECT_EQ(differing, 0) << "status " << step.status;
    }
}

} // namespace
