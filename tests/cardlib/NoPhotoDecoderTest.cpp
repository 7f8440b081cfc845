// Runs without DLL_File on the library path: the photo step fails, the read does not.
#include "CardLibFixture.h"
#include "PhotoDecode.h"

namespace cardlib_test {
namespace {

class NoPhotoDecoder : public CardLibTest {};

TEST_F(NoPhotoDecoder, ReadKeepsItsResultAndWritesTheFingerprintFile) {
    EXPECT_EQ(QRV_Get(), 0);
    ASSERT_TRUE(QRV_ReaderInit(kPort));
    std::array<unsigned char, 1024> fp{};
    fp.fill(0x3C);
    ASSERT_EQ(read(vreader::makeCardText(sampleResident()), fp.data(), 1024), 0);
    EXPECT_EQ(QRV_Get(), PIMGETBMP_NO_DECODER);
    EXPECT_FALSE(exists("zp.bmp"));
    EXPECT_EQ(readFile("fp.dat"), std::vector<unsigned char>(1024, 0x3C));
    EXPECT_EQ(slot(QRV_GetName), slotOf(padded("张三丰", 15), QRV_GetName));

    vreader_lift_card();
    ASSERT_EQ(read(vreader::makeCardText(sampleForeigner())), QRV_TYPE_FOREIGNER);
    EXPECT_EQ(QRV_Get(), PIMGETBMP_NO_DECODER);
    EXPECT_FALSE(exists("fp.dat"));
}

} // namespace
} // namespace cardlib_test
