// The virtual photo decoder: round trip through the codec, bad blocks, zp.bmp.
#include "VirtualPhotoDecoder.h"
#include "Files.h"
#include "J2kCodec.h"
#include "PhotoImage.h"
#include "WorkDirListener.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;
using readerdesk::test::readFile;
// Rows in these buffers are packed, three bytes a pixel. At 102 pixels a row takes 306 bytes, not
// the 308 of a BMP row, which is padded to a multiple of four.
constexpr int kRow = VPHOTO_WIDTH * 3;

Bytes portrait(int variant) {
    Bytes rgb(VPHOTO_RGB_SIZE);
    vphoto_draw_portrait(rgb.data(), variant);
    return rgb;
}

// The block starts out as 0xEE, so a byte the encoder fails to write cannot pass for zero padding.
// A failed encode is only recorded by EXPECT_EQ: the block is returned all the same and the
// calling test carries on with it.
Bytes encode(const Bytes &rgb, VPhotoEncodeReport *report = nullptr) {
    Bytes block(VPHOTO_BLOCK_SIZE, 0xEE);
    EXPECT_EQ(vphoto_encode_rgb(rgb.data(), block.data(), report), VPHOTO_OK);
    return block;
}

// Every name in the working directory.
std::vector<std::string> workDirEntries() {
    std::vector<std::string> names;
    // The order of a directory_iterator is unspecified and the names are not sorted, so the tests
    // compare the result only with lists of a single name.
    for (const auto &e : fs::directory_iterator(fs::current_path()))
        names.push_back(e.path().filename().string());
    return names;
}

// GoogleTest builds a new fixture for each test, so pixels starts as pure canary every time, but
// the cases inside one test share it. Files go by relative names into the working directory, and
// the tests that compare workDirEntries() with one name need that directory to start empty.
class VirtualPhotoDecoder : public ::testing::Test {
protected:
    // Forced results, scripted pixels and the call count are kept in the decoder, not in the
    // fixture. Without the reset they would carry over from one test to the next in the same
    // process.
    void SetUp() override { vphoto_reset(); }
    // The caller's pixel buffer, filled with a canary.
    Bytes pixels = Bytes(VPHOTO_PIXEL_BUFFER_SIZE, 0x5A);
};

TEST_F(VirtualPhotoDecoder, EncodedPortraitDecodesToUprightZpBmp) {
    for (int variant : {0, 1, 2, 3}) {
        SCOPED_TRACE("variant " + std::to_string(variant));
        const Bytes source = portrait(variant);
        VPhotoEncodeReport report{};
        const Bytes block = encode(source, &report);
        ASSERT_GT(report.codestreamBytes, 0);
        ASSERT_LE(report.codestreamBytes, VPHOTO_BLOCK_SIZE);
        for (int i = report.codestreamBytes; i < VPHOTO_BLOCK_SIZE; ++i)
            ASSERT_EQ(block[i], 0) << "padding at " << i;

        // The encoder's prediction is exactly what the decoder delivers.
        Bytes predicted(VPHOTO_RGB_SIZE);
        // This buffer has the top row first, unlike the one unpack fills. It serves below as the
        // reference for both the pixel buffer and zp.bmp.
        ASSERT_EQ(vphoto_decode_block(block.data(), predicted.data()), VPHOTO_OK);
        EXPECT_DOUBLE_EQ(vphoto_psnr(source.data(), predicted.data()), report.psnr);
        // With a peak of 255, 24 dB means a mean squared error of about 259, or some 16 levels of
        // difference per colour byte.
        EXPECT_GE(report.psnr, 24.0);
        std::printf("portrait %d: %d bytes, %.3f bits/pixel, %d resolutions, PSNR %.2f dB\n",
                    variant, report.codestreamBytes, report.bitsPerPixel, report.resolutions,
                    report.psnr);

        ASSERT_EQ(unpack(block.data(), pixels.data(), 1), VPHOTO_OK);
        // unpack delivers the bottom row first: its row 0 must equal the last row of the
        // prediction, and its last row must equal row 0.
        for (int row = 0; row < VPHOTO_HEIGHT; ++row)
            ASSERT_TRUE(std::equal(&pixels[row * kRow], &pixels[(row + 1) * kRow],
                                   &predicted[(VPHOTO_HEIGHT - 1 - row) * kRow]))
                << "unpack row " << row << " is not the picture's row from the bottom";
        for (int i = VPHOTO_RGB_SIZE; i < VPHOTO_PIXEL_BUFFER_SIZE; ++i)
            ASSERT_EQ(pixels[i], 0x5A) << "beyond the picture at " << i;

        struct stat st {};
        // lstat looks at the name itself. With stat a symbolic link to a regular file would pass
        // the S_ISREG check as well.
        ASSERT_EQ(::lstat("zp.bmp", &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, VPHOTO_FILE_SIZE);
        // Reading the file back through Qt checks the header and the row order together: a wrong
        // order would show the picture upside down against the expected image, which is built from
        // top-first rows.
        const QImage shown("zp.bmp");
        ASSERT_FALSE(shown.isNull());
        ASSERT_EQ(shown.size(), QSize(VPHOTO_WIDTH, VPHOTO_HEIGHT));
        const QImage expected = vphoto::rgbToImage(predicted.data());
        for (int y = 0; y < VPHOTO_HEIGHT; ++y)
            for (int x = 0; x < VPHOTO_WIDTH; ++x)
                ASSERT_EQ(shown.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
    }
}

TEST_F(VirtualPhotoDecoder, EncodesImageFilesCutToThePhotoFrame) {
    // The portrait at twice the size with red bands above and below: filling the frame
    // cuts the bands off and leaves the portrait.
    const Bytes source = portrait(5);
    // The photo is 102 by 126, so twice the size is 204 by 252. The 300 rows hold it with 24 red
    // rows above and 24 below: 24 + 252 + 24 = 300.
    QImage big(204, 300, QImage::Format_RGB888);
    big.fill(Qt::red);
    const QImage scaled = vphoto::rgbToImage(source.data()).scaled(204, 252);
    // Rows are copied one at a time because QImage may pad its scan lines. The 204 * 3 = 612 bytes
    // rely on the scaled image keeping three bytes a pixel in the order of Format_RGB888.
    for (int y = 0; y < 252; ++y)
        std::copy(scaled.constScanLine(y), scaled.constScanLine(y) + 204 * 3, big.scanLine(y + 24));
    ASSERT_TRUE(big.save("big.png"));

    Bytes block(VPHOTO_BLOCK_SIZE);
    VPhotoEncodeReport report{};
    QString error;
    ASSERT_EQ(vphoto::encodeImageFile("big.png", block.data(), &report, &error), VPHOTO_OK);
    Bytes decoded(VPHOTO_RGB_SIZE);
    ASSERT_EQ(vphoto_decode_block(block.data(), decoded.data()), VPHOTO_OK);
    const double psnr = vphoto_psnr(source.data(), decoded.data());
    std::printf("image file: %d bytes, PSNR %.2f dB against the drawn portrait\n",
                report.codestreamBytes, psnr);
    // The score is taken against the drawn portrait, so it includes the loss from scaling as well
    // as from compression. Red rows left in the frame would shift the picture and pull it down.
    EXPECT_GE(psnr, 24.0);

    std::ofstream("not-an-image.png") << "text";
    EXPECT_EQ(vphoto::encodeImageFile("not-an-image.png", block.data(), &report, &error),
              VPHOTO_BAD_ARGUMENT);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(VirtualPhotoDecoder, BadBlocksFailWithoutTouchingPixelsOrFiles) {
    const Bytes good = encode(portrait(0));
    Bytes codestream;
    // The search runs backwards to the last nonzero byte, and the distance from there to rend() is
    // its index plus one: a last byte at index 999 gives length 1000. This finds the true end
    // because a JPEG 2000 codestream closes with the marker FF D9, so it never ends in a zero.
    const auto end = std::find_if(good.rbegin(), good.rend(), [](unsigned char b) { return b; });
    const int length = static_cast<int>(good.rend() - end);

    struct Case {
        std::string name;
        Bytes block;
        int expected;
    };
    std::vector<Case> cases;
    cases.push_back({"zeros", Bytes(VPHOTO_BLOCK_SIZE, 0), VPHOTO_UNDECODABLE});
    cases.push_back({"0xFF", Bytes(VPHOTO_BLOCK_SIZE, 0xFF), VPHOTO_UNDECODABLE});
    // The seed is fixed and the standard defines the output of mt19937, so a failing "random 17"
    // is the same block on the next run.
    std::mt19937 random(20240611);
    for (int i = 0; i < 50; ++i) {
        Bytes b(VPHOTO_BLOCK_SIZE);
        for (auto &x : b)
            x = static_cast<unsigned char>(random());
        cases.push_back({"random " + std::to_string(i), b, VPHOTO_UNDECODABLE});
    }
    // Cuts come every 7 bytes up to 198, where the headers are, then at 205, 266, 327 and so on.
    // The cut stays below length, so each case lacks at least the final byte of the codestream.
    for (int cut = 2; cut < length; cut += cut < 200 ? 7 : 61) {
        Bytes b(good.begin(), good.begin() + cut);
        b.resize(VPHOTO_BLOCK_SIZE, 0);
        cases.push_back({"cut at " + std::to_string(cut), b, VPHOTO_UNDECODABLE});
    }
    Bytes trailing = good;
    trailing[VPHOTO_BLOCK_SIZE - 1] = 0x42;
    cases.push_back({"bytes after the codestream", trailing, VPHOTO_UNDECODABLE});
    // Whole codestreams of other pictures.
    const auto block = [](const Bytes &cs) {
        Bytes b(cs);
        // resize would cut a codestream longer than a block without notice, so a picture added
        // here has to compress to VPHOTO_BLOCK_SIZE bytes or fewer.
        b.resize(VPHOTO_BLOCK_SIZE, 0);
        return b;
    };
    const Bytes grey(64 * 80, 0x80);
    ASSERT_TRUE(vphoto::encodeJ2k(grey.data(), 64, 80, 1, {}, codestream));
    ASSERT_LE(codestream.size(), size_t(VPHOTO_BLOCK_SIZE));
    cases.push_back({"64 x 80 grey", block(codestream), VPHOTO_WRONG_SIZE});
    // The 5120 bytes of grey cover the 102 * 50 = 5100 needed here. This picture has the photo's
    // width, so a check of the width alone would let it through.
    ASSERT_TRUE(vphoto::encodeJ2k(grey.data(), 102, 50, 1, {}, codestream));
    cases.push_back({"102 x 50 grey", block(codestream), VPHOTO_WRONG_SIZE});
    const Bytes colour(3 * 64 * 64, 0x40);
    ASSERT_TRUE(vphoto::encodeJ2k(colour.data(), 64, 64, 3, {}, codestream));
    cases.push_back({"64 x 64 colour", block(codestream), VPHOTO_WRONG_SIZE});

    // A zp.bmp of an earlier photo stays as it was.
    std::ofstream("zp.bmp") << "earlier photo";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unpack(c.block.data(), pixels.data(), 1), c.expected);
        // pixels is not refilled between cases, so one stray write would fail this case and those
        // after it. The count covers the whole buffer, not just the part a picture occupies.
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x5A), VPHOTO_PIXEL_BUFFER_SIZE);
        EXPECT_EQ(workDirEntries(), std::vector<std::string>{"zp.bmp"});
    }
    EXPECT_EQ(unpack(nullptr, pixels.data(), 1), VPHOTO_BAD_ARGUMENT);
    EXPECT_EQ(unpack(good.data(), nullptr, 1), VPHOTO_BAD_ARGUMENT);
    for (int flag : {0, 2, -1})
        EXPECT_EQ(unpack(good.data(), pixels.data(), flag), VPHOTO_BAD_ARGUMENT) << flag;
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x5A), VPHOTO_PIXEL_BUFFER_SIZE);
    EXPECT_EQ(readFile("zp.bmp"),
              Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'p', 'h', 'o', 't', 'o'}));
}

TEST_F(VirtualPhotoDecoder, SurvivesDamagedPhotoBlocks) {
    // Damage in every part of a real block, header included; the decoder must answer
    // with one of its codes every time.
    const Bytes good = encode(portrait(2));
    std::mt19937 random(7);
    int outcomes[4] = {};
    for (int i = 0; i < 3000; ++i) {
        Bytes b = good;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // Half of the damage goes into the first 200 bytes, where the headers are.
            const size_t at = random() % 2 ? random() % 200 : random() % VPHOTO_BLOCK_SIZE;
            // Two edits in three write a random byte, which may happen to equal the old one; the
            // others flip a single bit. Some blocks therefore still decode, and the test does not
            // expect a failure for each.
            b[at] = random() % 3 ? static_cast<unsigned char>(random())
                                 : static_cast<unsigned char>(b[at] ^ (1u << (random() % 8)));
        }
        const int r = unpack(b.data(), pixels.data(), 1);
        ASSERT_TRUE(r == VPHOTO_OK || r == VPHOTO_UNDECODABLE || r == VPHOTO_WRONG_SIZE)
            << "result " << r << " for damaged block " << i;
        // The ASSERT_TRUE above leaves the test on an unexpected code, so only the three known
        // ones are used as an index here.
        ++outcomes[r];
        ASSERT_EQ(fs::exists("zp.bmp"), r == VPHOTO_OK);
        // The file has to go before the next round, or a failing block would seem to have written
        // it. Removing a file that is not there is no error.
        fs::remove("zp.bmp");
    }
    std::printf("3000 damaged blocks: %d decoded, %d undecodable, %d of another size\n",
                outcomes[VPHOTO_OK], outcomes[VPHOTO_UNDECODABLE], outcomes[VPHOTO_WRONG_SIZE]);
}

TEST_F(VirtualPhotoDecoder, ZpBmpReplacesWhatIsThereWithoutFollowingLinks) {
    const Bytes block = encode(portrait(1));
    std::ofstream("victim") << "not the photo";
    ASSERT_EQ(::chmod("victim", 0644), 0);
    fs::create_symlink("victim", "zp.bmp");
    ASSERT_EQ(unpack(block.data(), pixels.data(), 1), VPHOTO_OK);
    // "not the photo" is 13 characters long. Had the decoder opened zp.bmp for writing in the
    // usual way, it would have followed the link and put the picture into victim.
    EXPECT_EQ(readFile("victim").size(), 13u);
    struct stat st {};
    ASSERT_EQ(::lstat("zp.bmp", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A readable-by-all zp.bmp of an earlier card is replaced by an owner-only one.
    ASSERT_EQ(::chmod("zp.bmp", 0644), 0);
    // Rewriting an existing file keeps its mode, so 0600 after this call shows that a new file
    // took the old one's place.
    ASSERT_EQ(unpack(block.data(), pixels.data(), 1), VPHOTO_OK);
    ASSERT_EQ(::lstat("zp.bmp", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, VPHOTO_FILE_SIZE);
}

TEST_F(VirtualPhotoDecoder, UnwritableZpBmpFailsAndLeavesNoTemporaryFile) {
    // A directory in zp.bmp's place cannot be replaced by a file, even by root.
    fs::create_directory("zp.bmp");
    const Bytes block = encode(portrait(1));
    EXPECT_EQ(unpack(block.data(), pixels.data(), 1), VPHOTO_FILE_ERROR);
    // When the file cannot be written the caller gets no pixels either, so a picture in the buffer
    // comes with its zp.bmp.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x5A), VPHOTO_PIXEL_BUFFER_SIZE);
    EXPECT_EQ(workDirEntries(), std::vector<std::string>{"zp.bmp"});
}

TEST_F(VirtualPhotoDecoder, ControlsForceResultsAndScriptPixels) {
    const Bytes block = encode(portrait(3));
    vphoto_force_result(7);
    EXPECT_EQ(unpack(block.data(), pixels.data(), 1), 7);
    EXPECT_FALSE(fs::exists("zp.bmp"));
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x5A), VPHOTO_PIXEL_BUFFER_SIZE);

    Bytes script(VPHOTO_RGB_SIZE);
    // The values run 0, 7, 14 and so on, modulo 256. A row is 306 bytes, so the same column
    // differs by 306 * 7 % 256 = 94 from one row to the next, and a row in the wrong place shows
    // up.
    for (size_t i = 0; i < script.size(); ++i)
        script[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(vphoto_script_pixels(script.data(), VPHOTO_RGB_SIZE - 1), -1);
    ASSERT_EQ(vphoto_script_pixels(script.data(), VPHOTO_RGB_SIZE), 0);
    EXPECT_EQ(unpack(block.data(), pixels.data(), 1), 7) << "a forced result comes first";
    vphoto_clear_forced();
    Bytes zeros(VPHOTO_BLOCK_SIZE, 0); // the script ignores the block
    ASSERT_EQ(unpack(zeros.data(), pixels.data(), 1), VPHOTO_OK);
    EXPECT_TRUE(std::equal(script.begin(), script.end(), pixels.begin()));
    const QImage shown("zp.bmp");
    ASSERT_FALSE(shown.isNull());
    // Bottom row first: the script's first pixel is the picture's bottom left.
    EXPECT_EQ(shown.pixel(0, VPHOTO_HEIGHT - 1), qRgb(script[0], script[1], script[2]));
    // The two forced calls and the scripted one make three, so calls that never reach the decoder
    // are counted too.
    EXPECT_EQ(vphoto_call_count(), 3);
    // The processor time of that call (it wrote zp.bmp) for benchmarks to read.
    EXPECT_GT(vphoto_last_unpack_processor_ns(), 0);

    vphoto_reset();
    EXPECT_EQ(vphoto_call_count(), 0);
    EXPECT_EQ(vphoto_last_unpack_processor_ns(), 0);
    // The same zero block passed while the script was set; failing now shows that the reset
    // dropped the script.
    EXPECT_EQ(unpack(zeros.data(), pixels.data(), 1), VPHOTO_UNDECODABLE);
}

} // namespace
