// The working directory failing the station: a photo that does not decode, zp.bmp or
// fp.dat that cannot be written, a log that cannot be written, an oversized fp.dat. The
// card is shown all the same (without what failed) and polling goes on.
#include "DiskFull.h"
#include "SampleCards.h"
#include "StationFixture.h"
#include "Undeletable.h"
#include "shell/LogMessageHandler.h"
#include "shell/WindowState.h"

#include <VirtualReader.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <ostream>

namespace {

struct FileFault {
    const char *name;
    std::function<void()> prepare; // the fault, before the card is read
    bool corruptPhoto;
    bool fingerprints;
    bool photoShown;
    const char *prompt; // label_12 once the card is shown
};

void PrintTo(const FileFault &fault, std::ostream *os) {
    *os << fault.name;
}

class CardFileFault : public ::testing::TestWithParam<FileFault>, public StationFixture {
protected:
    void TearDown() override {
        diskfull::clear();
        undeletable::clear();
        qInstallMessageHandler(nullptr);
    }
};

TEST_P(CardFileFault, CardIsShownWithoutWhatFailedAndPollingGoesOn) {
    const FileFault &fault = GetParam();
    fault.prepare();
    openWindow();

    vreader::ResidentCardText card = residentCard(true);
    const vreader::CardTextBlock text = vreader::makeCardText(card);
    std::vector<unsigned char> photo = photoBlock(5);
    if (fault.corruptPhoto)
        for (size_t i = 0; i < photo.size(); i += 7)
            photo[i] ^= 0x5A;
    const std::vector<unsigned char> fp =
        fault.fingerprints ? cardBlock(11, true, 0, false) : std::vector<unsigned char>{};
    ASSERT_EQ(vreader_place_card(text.data(), photo.data(), fp.empty() ? nullptr : fp.data(),
                                 static_cast<int>(fp.size())),
              0);
    button(*window, "pushButton")->click();

    RD_TRY_EQ(this->text("tpye_label"), "中华人民共和国港澳台居民居住证");
    EXPECT_EQ(this->text("Hname_label").trimmed(), "陈大文");
    EXPECT_EQ(this->text("label_14"), "读卡成功");
    EXPECT_EQ(!picture(label(*window, "hPIC_label")).isNull(), fault.photoShown);
    EXPECT_EQ(this->text("label_12"), QString::fromUtf8(fault.prompt));
    const size_t seen = reports.size();
    RD_EXPECT_TRY_GT(reports.size(), seen) << "polling goes on";
}

// A directory in the way, with something inside: no one (not even root) replaces it.
void blockWithDirectory(const char *name) {
    ASSERT_TRUE(QDir().mkpath(QString::fromLatin1(name) + "/inside"));
}

// What an earlier card left that the next read cannot remove, as in a directory that became
// read-only: its photo, or its templates.
void earlierPhotoStays() {
    QImage photo(102, 126, QImage::Format_RGB888);
    photo.fill(Qt::darkRed);
    ASSERT_TRUE(photo.save(QStringLiteral("zp.bmp"), "BMP"));
    undeletable::keep("zp.bmp");
}
void earlierTemplatesStay() {
    QFile file(QStringLiteral("fp.dat"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(1024, '\x01')), 1024);
    file.close();
    undeletable::keep("fp.dat");
}

const FileFault kFileFaults[] = {
    {"CorruptPhotoBlock", [] {}, true, false, false, "该身份证无指纹数据"},
    {"PhotoFileCannotBeWritten", [] { blockWithDirectory("zp.bmp"); }, false, false, false,
     "该身份证无指纹数据"},
    // Templates on the card that cannot be stored: the check cannot run, and the prompt
    // says so instead of calling the card one without fingerprints.
    {"FingerprintFileCannotBeWritten", [] { blockWithDirectory("fp.dat"); }, false, true, true,
     "指纹数据保存失败，无法比对"},
    {"DiskFullForFingerprints", [] { diskfull::fillFor("fp.dat", 512); }, false, true, true,
     "指纹数据保存失败，无法比对"},
    // The earlier card's photo is not shown with this card's fields when this photo does
    // not decode.
    {"EarlierPhotoCannotBeRemoved", earlierPhotoStays, true, false, false, "该身份证无指纹数据"},
    // A card without templates and the earlier card's fp.dat still there: no check against
    // another person's fingerprints.
    {"EarlierTemplatesCannotBeRemoved", earlierTemplatesStay, false, false, true,
     "指纹数据保存失败，无法比对"},
    // The card's templates could not be stored and a regular fp.dat is there all the same
    // (cut short, and not removable): "not stored" is looked at before the file.
    {"TemplatesNotStoredBeforeARegularFile",
     [] {
         earlierTemplatesStay();
         diskfull::fillFor("fp.dat", 0);
     },
     false, true, true, "指纹数据保存失败，无法比对"},
    {"LogCannotBeWritten",
     [] {
         QFile log(QStringLiteral("Log"));
         ASSERT_TRUE(log.open(QIODevice::WriteOnly)); // a file where the directory goes
         qInstallMessageHandler(LogMessageHandler);
     },
     false, false, true, "该身份证无指纹数据"},
};

INSTANTIATE_TEST_SUITE_P(Station, CardFileFault, ::testing::ValuesIn(kFileFaults),
                         [](const ::testing::TestParamInfo<FileFault> &info) {
                             return std::string(info.param.name);
                         });

class OversizedFingerprintFile : public ::testing::Test, public StationFixture {};

TEST_F(OversizedFingerprintFile, PassTakesItsFirst1024Bytes) {
    openWindow();
    const std::vector<unsigned char> block = fingerprintBlock(7, 11);
    // As large as a file whose size still fits an int; sparse, so it takes no disk.
    QFile file(QStringLiteral("fp.dat"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(reinterpret_cast<const char *>(block.data()), 1024), 1024);
    ASSERT_TRUE(file.resize(INT_MAX));
    file.close();

    readerdesk::cardReadOk = true;
    readerdesk::currentCardType = 0;
    window->mFGmatSignal();
    EXPECT_EQ(text("label_12"), "请将手指放在指纹采集器上");
    kit.placeFinger(7, 100);
    RD_TRY_EQ(text("label_12"), "采集成功，请将手指拿开，\n等待比对结果");
    kit.liftFinger();
    RD_TRY_EQ(text("label_12"), "指纹对比结束，\n请放新的证件");
    EXPECT_TRUE(text("label_10").startsWith("比对成功")) << text("label_10").toStdString();
}

} // namespace
