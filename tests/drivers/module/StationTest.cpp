// The station, unchanged, on our driver and the simulated module over a pty: a deck card
// read end to end with its fingerprint checked, and the module unplugged and plugged back
// in while polling runs. The library path puts our driver in front of the device kit, which
// still supplies the photo decoder, the scanner and the algorithm.
#include "DeckCards.h"
#include "SimModule.h"
#include "StationFixture.h"

#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <VirtualScanner.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using moduledriver::sim::SimModule;
using readerdesk::test::deckCardPath;

std::string cwd() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

class StationThroughModuleTest : public ::testing::Test, public StationFixture {
protected:
    void SetUp() override {
        std::ofstream ports(cwd() + "/ports");
        ports << "1001 " << module.linkPath() << "\n";
        ports.close();
        setenv("READERDESK_PORTS_FILE", (cwd() + "/ports").c_str(), 1);
        std::string error;
        ASSERT_TRUE(module.start(error)) << error;
    }
    // The window releases the port before the module goes.
    void TearDown() override { window.reset(); }
    void place(const char *id) {
        std::string error;
        ASSERT_TRUE(module.placeCardFile(deckCardPath(id), error)) << error;
    }

    SimModule module{cwd() + "/module"};
};

TEST_F(StationThroughModuleTest, ReadsADeckCardAndChecksTheHoldersFinger) {
    place("resident-two-fingers");
    openWindow();
    EXPECT_EQ(text("label_14"), "身份证阅读器连接成功");
    clickRead();
    RD_TRY_EQ(text("tpye_label"), "中华人民共和国居民身份证");
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(text("name_label").trimmed(), "林晓雯");
    EXPECT_EQ(text("sex_label").trimmed(), "女");
    EXPECT_EQ(text("gender_label").trimmed(), "汉");
    EXPECT_EQ(text("birth_label").trimmed(), "19880314");
    EXPECT_EQ(text("address_label").trimmed(), "北京市东城区和平里东街18号院3号楼2单元501室");
    EXPECT_EQ(text("id_label").trimmed(), "110101198803140028");
    EXPECT_EQ(text("issue_label").trimmed(), "北京市公安局东城分局");
    EXPECT_EQ(text("date_label"), "20180601-20380601");
    EXPECT_TRUE(hasPicture("PIC_label")); // the photo block came through whole
    EXPECT_EQ(text("label_14"), "读卡成功");
    EXPECT_EQ(text("label_12"), "请将手指放在指纹采集器上");

    // The holder's right thumb (the card's first template: seed 1001, a whorl) on the
    // scanner the station opened.
    void *scanner = dlopen("libID_FprCap.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(scanner, nullptr);
    auto placeLiveFinger = reinterpret_cast<int (*)(unsigned long long, int, unsigned long long)>(
        dlsym(scanner, "vscanner_place_live_finger"));
    ASSERT_NE(placeLiveFinger, nullptr);
    ASSERT_EQ(placeLiveFinger(1001, VSCANNER_CLASS_WHORL, 1), 0);
    dlclose(scanner);
    RD_TRY_EQ(text("label_12"), "采集成功，请将手指拿开，\n等待比对结果");
    kit.liftFinger();
    RD_TRY_NE(text("label_10"), QString());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^比对成功\\.分数为\\d\\.\\d\\d 右手拇指$"))
                    .match(text("label_10"))
                    .hasMatch())
        << text("label_10").toStdString();

    // Polling goes on: the card was read once, so the next pass finds none.
    RD_TRY_EQ(text("label_14"), "找卡失败，请拿开重放");
}

TEST_F(StationThroughModuleTest, UnpluggedWhilePollingThenTheNextCardIsRead) {
    openWindow();
    EXPECT_EQ(text("label_14"), "身份证阅读器连接成功");
    clickRead();
    RD_TRY_GT(reports.size(), 0u);
    EXPECT_EQ(reports.back(), -1);

    module.unplug();
    const std::size_t atUnplug = reports.size();
    // Passes while the module is away report no card; none hangs.
    RD_TRY_GE(reports.size(), atUnplug + 2);
    EXPECT_EQ(reports.back(), -1);

    std::string error;
    ASSERT_TRUE(module.replug(error)) << error;
    place("permit-hong-kong");
    RD_TRY_EQ(text("tpye_label"), "中华人民共和国港澳台居民居住证");
    EXPECT_EQ(page(), 1);
    EXPECT_TRUE(hasPicture("hPIC_label"));
    EXPECT_EQ(module.commands(0x11, 0xFF), 1); // the station's one open at start-up
    EXPECT_GE(module.commands(0x30, 0x10), 1);
}

} // namespace
