// PimGetBmp with a working decoder: the bitmap it builds and the results it passes on.
#include "PhotoDecode.h"
#include "PhotoImage.h"
#include "VirtualPhotoDecoder.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kBufferSize = 40000; // what the card library hands in
constexpr unsigned char kCanary = 0xA5;
// A decoder row is 102 pixels of 3 bytes, 306 in all. BMP rows are padded to a multiple of 4
// bytes, so the bitmap's rows take 308.
constexpr int kDecoderRow = 306;
constexpr int kBitmapRow = 308;

// Reads a little-endian field: 38862 is stored as CE 97 00 00. The top byte is widened to unsigned
// before the shift, since 0x80 or more shifted by 24 bits does not fit an int.
std::uint32_t le32(const Bytes &b, int at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

class PimGetBmpTest : public ::testing::Test {
protected:
    // The decoder's state belongs to the process, not to the fixture. The reset keeps a scripted
    // picture or a forced result from reaching the next test, and the call count checked below
    // starts from it.
    void SetUp() override { vphoto_reset(); }
    Bytes photo = Bytes(PIMGETBMP_PHOTO_SIZE, 0);
    Bytes bitmap = Bytes(kBufferSize, kCanary);
    // A value that no result uses: finding it unchanged shows that a failing call left the length
    // alone.
    int bitmapLength = 12345;
};

TEST_F(PimGetBmpTest, BuildsBitmapFromDecoderRows) {
    // Every byte of the decoder's picture tells where it came from.
    Bytes pixels(VPHOTO_RGB_SIZE);
    // The values wrap at 256: row 125, byte 305 gives 1791, stored as 255. Neighbouring bytes
    // differ by 3 and neighbouring rows by 7, so swapped channels or a shifted row show up.
    for (int row = 0; row < VPHOTO_HEIGHT; ++row)
        for (int i = 0; i < kDecoderRow; ++i)
            pixels[row * kDecoderRow + i] = static_cast<unsigned char>(row * 7 + i * 3 + 1);
    pixels[0] = 0x10;
    pixels[1] = 0x20;
    pixels[2] = 0x30;
    // The last of the 126 rows starts at byte 38250 of the decoder's picture, which has no
    // alignment bytes.
    const int last = 125 * kDecoderRow;
    pixels[last] = 0x41;
    pixels[last + 1] = 0x42;
    pixels[last + 2] = 0x43;
    ASSERT_EQ(vphoto_script_pixels(pixels.data(), VPHOTO_RGB_SIZE), 0);

    ASSERT_EQ(PimGetBmp(photo.data(), PIMGETBMP_PHOTO_SIZE, bitmap.data(), &bitmapLength),
              PIMGETBMP_OK);
    // 54 header bytes plus 126 rows of 308 bytes.
    EXPECT_EQ(bitmapLength, 38862);

    EXPECT_EQ(bitmap[0], 'B');
    EXPECT_EQ(bitmap[1], 'M');
    // A 14-byte file header and a 40-byte info header put the pixels at 54. The image size at 34
    // is 126 * 308 = 38808, alignment bytes included. In a BMP, a positive height means that the
    // first stored row is the bottom one.
    const struct {
        int offset, size;
        std::uint32_t value;
    } fields[] = {{2, 4, 38862},  {6, 2, 0},    {8, 2, 0},  {10, 4, 54}, {14, 4, 40},
                  {18, 4, 102},   {22, 4, 126}, {26, 2, 1}, {28, 2, 24}, {30, 4, 0},
                  {34, 4, 38808}, {38, 4, 0},   {42, 4, 0}, {46, 4, 0},  {50, 4, 0}};
    for (const auto &f : fields) {
        const std::uint32_t v =
            f.size == 2 ? (bitmap[f.offset] | (bitmap[f.offset + 1] << 8)) : le32(bitmap, f.offset);
        EXPECT_EQ(v, f.value) << "header field at " << f.offset;
    }

    // The decoder's first row at 54, its last at 38554, each pixel's bytes reversed.
    EXPECT_EQ(Bytes(&bitmap[54], &bitmap[57]), Bytes({0x30, 0x20, 0x10}));
    EXPECT_EQ(Bytes(&bitmap[38554], &bitmap[38557]), Bytes({0x43, 0x42, 0x41}));
    for (int row = 0; row < VPHOTO_HEIGHT; ++row) {
        const unsigned char *src = &pixels[row * kDecoderRow];
        const unsigned char *dst = &bitmap[54 + row * kBitmapRow];
        for (int x = 0; x < VPHOTO_WIDTH; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(dst[3 * x + c], src[3 * x + 2 - c]) << row << "," << x << "," << c;
        // The 2 alignment bytes keep what the caller had there.
        EXPECT_EQ(dst[306], kCanary) << "row " << row;
        EXPECT_EQ(dst[307], kCanary) << "row " << row;
    }
    // The call may write no further than byte 38861, although the buffer it gets is larger.
    for (int i = PIMGETBMP_BITMAP_SIZE; i < kBufferSize; ++i)
        ASSERT_EQ(bitmap[i], kCanary) << "beyond the bitmap at " << i;
}

TEST_F(PimGetBmpTest, PassesUnpackFailuresAndLeavesBufferAlone) {
    const struct {
        int unpackResult, expected;
    } cases[] = {
        {2, 2},
        {0, PIMGETBMP_DECODE_FAILED}, // 0 is also the success code
        {3, 3},
        {-7, -7},
        {VPHOTO_FILE_ERROR, VPHOTO_FILE_ERROR},
    };
    // Buffer and length are not refilled between cases, so a write by an earlier failure would
    // show in the later ones too.
    for (const auto &c : cases) {
        vphoto_force_result(c.unpackResult);
        EXPECT_EQ(PimGetBmp(photo.data(), PIMGETBMP_PHOTO_SIZE, bitmap.data(), &bitmapLength),
                  c.expected)
            << "unpack returned " << c.unpackResult;
        EXPECT_EQ(bitmapLength, 12345);
        EXPECT_EQ(std::count(bitmap.begin(), bitmap.end(), kCanary), kBufferSize);
    }
    // One decoder call for each of the five cases: a failure is not retried.
    EXPECT_EQ(vphoto_call_count(), 5);
}

TEST_F(PimGetBmpTest, CardPhotoComesOutUprightAndEqualToZpBmp) {
    Bytes source(VPHOTO_RGB_SIZE);
    vphoto_draw_portrait(source.data(), 4);
    VPhotoEncodeReport report{};
    ASSERT_EQ(vphoto_encode_rgb(source.data(), photo.data(), &report), VPHOTO_OK);
    Bytes decoded(VPHOTO_RGB_SIZE);
    // Encoding loses detail, so the exact comparison below needs the decoder's own output instead
    // of the drawn source.
    ASSERT_EQ(vphoto_decode_block(photo.data(), decoded.data()), VPHOTO_OK);

    std::fill(bitmap.begin(), bitmap.end(), 0); // as the card library passes it
    ASSERT_EQ(PimGetBmp(photo.data(), PIMGETBMP_PHOTO_SIZE, bitmap.data(), &bitmapLength),
              PIMGETBMP_OK);

    // The bitmap is the picture, top side up, colours in place.
    QImage image;
    ASSERT_TRUE(image.loadFromData(bitmap.data(), PIMGETBMP_BITMAP_SIZE, "BMP"));
    ASSERT_EQ(image.size(), QSize(VPHOTO_WIDTH, VPHOTO_HEIGHT));
    EXPECT_TRUE(image.convertToFormat(QImage::Format_RGB32) ==
                vphoto::rgbToImage(decoded.data()).convertToFormat(QImage::Format_RGB32))
        << "the bitmap is not the decoded picture";
    Bytes shown(VPHOTO_RGB_SIZE);
    ASSERT_TRUE(vphoto::imageToRgb(image, shown.data()));
    // Measured against the drawn source, so this figure includes the loss from encoding.
    const double psnr = vphoto_psnr(source.data(), shown.data());
    std::printf("card photo: %d bytes, %.3f bits/pixel, PSNR %.2f dB\n", report.codestreamBytes,
                report.bitsPerPixel, psnr);
    EXPECT_GE(psnr, 24.0);

    // zp.bmp, which the station shows, is the same bitmap.
    std::ifstream in("zp.bmp", std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The buffer is longer than the file, so just its first 38862 bytes are compared.
    EXPECT_EQ(file, Bytes(bitmap.begin(), bitmap.begin() + PIMGETBMP_BITMAP_SIZE));
}

} // namespace
