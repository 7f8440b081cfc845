// The station, unchanged, on our libfprint adapter (in front of the device kit, which still
// supplies the reader, the photo decoder and the algorithm), fed real prints through
// libfprint's virtual image device: a card enrolled from one impression of a finger, then
// another impression of that finger and an impression of another finger on the sensor.
#include "SampleCards.h"
#include "StationFixture.h"
#include "VirtualImageSensor.h"

#include "CardBuilder.h"
#include "CardDescription.h"

#include <VirtualReader.h>

#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

class StationOnFprintTest : public ::testing::Test, public StationFixture {
protected:
    void SetUp() override {
        prints = realPrintsDir();
        if (prints.isEmpty())
            GTEST_SKIP() << "no ../shared/data/fvc2002-db1b beside the source tree";
        // The card carries the template of impression 101_1 as the right thumb's.
        deck::FingerDescription thumb;
        thumb.code = 11;
        thumb.image = prints + QStringLiteral("/101_1.tif");
        block.assign(1024, 0);
        ASSERT_TRUE(deck::enrolmentTemplate(thumb, block.data()));

        openWindow(); // the scanner opens here (LIVESCAN_Init)
        ASSERT_EQ(label(*window, "label_12")->text(), "指纹采集初始化成功");
        std::string error;
        ASSERT_TRUE(sensor.connect(error)) << error;
        button(*window, "pushButton")->click();
    }
    // The window closes the scanner before the sensor goes.
    void TearDown() override { window.reset(); }

    // Places the card, waits for the prompt, puts `print` on the sensor and returns the
    // result the window writes.
    QString checkFinger(const char *print) {
        vreader_lift_card();
        placeCard(vreader::makeCardText(residentCard()), block);
        label(*window, "label_10")->clear();
        if (!waitForText("label_12", "请将手指放在指纹采集器上"))
            return "no prompt: " + label(*window, "label_12")->text();
        const SensorPrint image = realPrint(prints, print);
        if (!sensor.feed(image))
            return "not fed";
        if (!QTest::qWaitFor([&] { return !text("label_10").isEmpty(); }, waitMs()))
            return "no result: " + label(*window, "label_12")->text();
        return label(*window, "label_10")->text();
    }

    VirtualImageSensor sensor; // before the window: FP_VIRTUAL_IMAGE is read at init
    QString prints;
    std::vector<unsigned char> block;
};

TEST_F(StationOnFprintTest, AnotherImpressionOfTheFingerPassesAndAnotherFingerFails) {
    const QString same = checkFinger("101_2");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^比对成功\\.分数为\\d\\.\\d\\d 右手拇指$"))
                    .match(same)
                    .hasMatch())
        << same.toStdString();

    const QString other = checkFinger("102_1");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^比对失败\\.分数为\\d\\.\\d\\d$"))
                    .match(other)
                    .hasMatch())
        << other.toStdString();
}

} // namespace
