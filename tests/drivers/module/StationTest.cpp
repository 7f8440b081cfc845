// The station, unchanged, on our driver and the simulated module over a pty: a deck card
// read end to end with its fingerprint checked, and the module unplugged and plugged back
// in while polling runs. The library path puts our driver in front of the device kit, which
// still supplies the photo decoder, the scanner and the algorithm.
#include "../../readerdesk/fingerprint/DeviceKit.h"
#include "SimModule.h"
#include "shell/IDReaderN.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <VirtualScanner.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

// The window's polling thread, for its reports.
struct WindowProbe {
    static CShowInformation &reader(IDReaderN &window) { return window.m_readThread; }
};

namespace {

using moduledriver::sim::SimModule;

constexpr int kWaitMs = 20000;

std::string cwd() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

std::string deckCard(const char *id) {
    return std::string(MODULEDRIVER_DECK_DIR) + "/" + id + ".card";
}

class StationThroughModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream ports(cwd() + "/ports");
        ports << "1001 " << module.linkPath() << "\n";
        ports.close();
        setenv("READERDESK_PORTS_FILE", (cwd() + "/ports").c_str(), 1);
        std::string error;
        ASSERT_TRUE(module.start(error)) << error;
    }
    void openWindow() {
        window = std::make_unique<IDReaderN>();
        window->show();
        QObject::connect(&WindowProbe::reader(*window), &CShowInformation::ReadSignal, &receiver,
                         [this](int status) { reports.push_back(status); });
    }
    void place(const char *id) {
        std::string error;
        ASSERT_TRUE(module.placeCardFile(deckCard(id), error)) << error;
    }
    QString text(const char *name) {
        QLabel *label = window->findChild<QLabel *>(QString::fromLatin1(name));
        EXPECT_NE(label, nullptr) << name;
        return label ? label->text() : QString();
    }
    bool hasPicture(const char *name) {
        QLabel *label = window->findChild<QLabel *>(QString::fromLatin1(name));
        return label && !label->pixmap(Qt::ReturnByValue).isNull();
    }
    bool waitForText(const char *name, const QString &expected) {
        return QTest::qWaitFor([&] { return text(name) == expected; }, kWaitMs);
    }
    void clickRead() { window->findChild<QPushButton *>(QStringLiteral("pushButton"))->click(); }

    DeviceKit kit;
    SimModule module{cwd() + "/module"};
    QObject receiver;
    std::vector<int> reports;
    std::unique_ptr<IDReaderN> window;
};

TEST_F(StationThroughModuleTest, ReadsADeckCardAndChecksTheHoldersFinger) {
    place("resident-two-fingers");
    openWindow();
    EXPECT_EQ(text("label_14"), "身份证阅读器连接成功");
    clickRead();
    ASSERT_TRUE(waitForText("tpye_label", "中华人民共和国居民身份证"));
    EXPECT_EQ(window->findChild<QStackedWidget *>("m_stackedWidget")->currentIndex(), 0);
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
    ASSERT_TRUE(waitForText("label_12", "采集成功，请将手指拿开，\n等待比对结果"));
    kit.liftFinger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text("label_10").isEmpty(); }, kWaitMs));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^比对成功\\.分数为\\d\\.\\d\\d 右手拇指$"))
                    .match(text("label_10"))
                    .hasMatch())
        << text("label_10").toStdString();

    // Polling goes on: the card was read once, so the next pass finds none.
    ASSERT_TRUE(waitForText("label_14", "找卡失败，请拿开重放"));
}

TEST_F(StationThroughModuleTest, UnpluggedWhilePollingThenTheNextCardIsRead) {
    openWindow();
    EXPECT_EQ(text("label_14"), "身份证阅读器连接成功");
    clickRead();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }, kWaitMs));
    EXPECT_EQ(reports.back(), -1);

    module.unplug();
    const std::size_t atUnplug = reports.size();
    // Passes while the module is away report no card; none hangs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() >= atUnplug + 2; }, kWaitMs));
    EXPECT_EQ(reports.back(), -1);

    std::string error;
    ASSERT_TRUE(module.replug(error)) << error;
    place("permit-hong-kong");
    ASSERT_TRUE(waitForText("tpye_label", "中华人民共和国港澳台居民居住证"));
    EXPECT_EQ(window->findChild<QStackedWidget *>("m_stackedWidget")->currentIndex(), 1);
    EXPECT_TRUE(hasPicture("hPIC_label"));
    EXPECT_EQ(module.commands(0x11, 0xFF), 1); // the station's one open at start-up
    EXPECT_GE(module.commands(0x30, 0x10), 1);
}

} // namespace
