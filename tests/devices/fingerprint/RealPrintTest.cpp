// Prints from files: fitting them into the station's frame, refusing what is not a print, and
// the algorithm on real prints (the shared FVC2002 sample, when it is there).
#include "PlatenWithFinger.h"
#include "PrintFolder.h"
#include "PrintImage.h"
#include "fpsim/fpsim.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kPlaten = 200;

// A print file's image becomes the frame without scaling: one larger than the frame is cut
// around the finger (as our libfprint adapter cuts a sensor's), but never beyond the image; a
// smaller one keeps all its pixels, in the middle, padded with the grey of its border.
TEST(PrintImageTest, CutsAroundTheFingerOrPadsWithoutScaling) {
    struct Case {
        const char *what;
        int width, height;    // image
        int fx, fy, fw, fh;   // finger rectangle in it
        int expectX, expectY; // where the finger's top left corner lands in the frame
    };
    constexpr int kW = fpsim::kImageWidth, kH = fpsim::kImageHeight;
    for (const Case c : {
             // Its middle in the frame's middle.
             Case{"larger, finger off-centre", 420, 600, 200, 150, 160, 200, 128 - 80, 180 - 100},
             // The frame stops at the image's edge rather than pad.
             Case{"larger, finger in a corner", 420, 400, 0, 0, 160, 200, 0, 0},
             Case{"as large", kW, kH, 30, 40, 100, 120, 30, 40},
             Case{"smaller", 200, 300, 10, 20, 60, 100, 10 + (kW - 200) / 2, 20 + (kH - 300) / 2},
         }) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> src =
            testsupport::platenWithFinger(c.width, c.height, c.fx, c.fy, c.fw, c.fh, 10, kPlaten);
        std::vector<std::uint8_t> out;
        fpsim::fitToFrame(src.data(), c.width, c.height, c.width, out);
        ASSERT_EQ(out.size(), fpsim::kImageSize);
        const testsupport::FingerBox b = testsupport::fingerBox(out, kW, kH, kPlaten);
        EXPECT_NEAR(b.x0, c.expectX, 3);
        EXPECT_NEAR(b.y0, c.expectY, 3);
        // Never scaled: the finger keeps its size.
        EXPECT_NEAR(b.x1 - b.x0 + 1, std::min(c.fw, kW), 1);
        EXPECT_NEAR(b.y1 - b.y0 + 1, std::min(c.fh, kH), 1);
        EXPECT_EQ(out[std::size_t(kH - 1) * kW + kW - 1], kPlaten); // the platen, or its grey
    }
    // Rows of a wider stride are read without their padding.
    const std::vector<std::uint8_t> src =
        testsupport::platenWithFinger(300, 380, 100, 90, 80, 160, 10, kPlaten);
    std::vector<std::uint8_t> strided(std::size_t(304) * 380, 0), a, b;
    for (int y = 0; y < 380; ++y)
        std::copy_n(&src[std::size_t(y) * 300], 300, &strided[std::size_t(y) * 304]);
    fpsim::fitToFrame(src.data(), 300, 380, 300, a);
    fpsim::fitToFrame(strided.data(), 300, 380, 304, b);
    EXPECT_EQ(a, b);
    // No image: the empty frame.
    fpsim::fitToFrame(nullptr, 10, 10, 10, a);
    EXPECT_EQ(a, std::vector<std::uint8_t>(fpsim::kImageSize, fpsim::kEmptyBufferFill));
}

// A smaller platen is cut around the finger's centre at the size asked, moved back inside the
// image when the finger lies near its edge; a side the image does not exceed stays whole.
TEST(PrintImageTest, CutsASmallerPlatenAroundTheFinger) {
    struct Case {
        const char *what;
        int width, height;      // image
        int fx, fy, fw, fh;     // finger rectangle in it
        int cropW, cropH;       // asked
        int expectW, expectH;   // cut
        int expectCX, expectCY; // the finger's centre in the cut
    };
    for (const Case c : {
             Case{"inside, finger off-centre", 500, 480, 260, 200, 160, 200, 300, 300, 300, 300,
                  150, 150},
             Case{"finger in a corner", 500, 480, 0, 0, 120, 140, 256, 256, 256, 256, 60, 70},
             Case{"finger at the far edge", 500, 480, 380, 340, 120, 140, 256, 256, 256, 256,
                  256 - 60, 256 - 70},
             Case{"taller than the image", 400, 250, 40, 50, 160, 150, 300, 300, 300, 250, 120,
                  125},
             Case{"larger than the image", 200, 300, 20, 30, 100, 120, 300, 400, 200, 300, 70, 90},
         }) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> src =
            testsupport::platenWithFinger(c.width, c.height, c.fx, c.fy, c.fw, c.fh, 10, kPlaten);
        std::vector<std::uint8_t> out;
        int w = 0, h = 0;
        fpsim::cutAroundFinger(src.data(), c.width, c.height, c.width, c.cropW, c.cropH, out, w, h);
        ASSERT_EQ(w, c.expectW);
        ASSERT_EQ(h, c.expectH);
        ASSERT_EQ(out.size(), std::size_t(w) * std::size_t(h));
        const testsupport::FingerBox b = testsupport::fingerBox(out, w, h, kPlaten);
        ASSERT_LE(b.x0, b.x1) << "no finger left in the cut";
        EXPECT_NEAR((b.x0 + b.x1) / 2.0, c.expectCX, 4) << b.x0 << ".." << b.x1;
        EXPECT_NEAR((b.y0 + b.y1) / 2.0, c.expectCY, 4) << b.y0 << ".." << b.y1;
        if (c.expectW == c.width && c.expectH == c.height) {
            EXPECT_EQ(out, src) << "a cut larger than the image leaves it whole";
        }
    }
}

// Read from a file, the image is resampled first and then cut: an 800 px wide finger at half
// scale is 400 px, of which a 200 px wide platen keeps 200 (cut first, it would keep 100).
TEST(PrintImageTest, ReadsASmallerPlatenAfterResampling) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<std::uint8_t> grey =
        testsupport::platenWithFinger(1200, 1200, 200, 500, 800, 200, 12, kPlaten);
    const QString path = dir.filePath(QStringLiteral("print.png"));
    ASSERT_TRUE(QImage(grey.data(), 1200, 1200, 1200, QImage::Format_Grayscale8).save(path));
    struct Case {
        double scale;
        int cropW, cropH;
        int expectW, expectH; // the finger in the frame
    };
    for (const Case c : {Case{1.0, 200, 400, 200, 200}, Case{0.5, 200, 400, 200, 100},
                         Case{0.5, 0, 0, fpsim::kImageWidth, 100}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", crop " << c.cropW);
        std::vector<std::uint8_t> out;
        QString error;
        ASSERT_TRUE(fpsim::loadPrintImage(path, out, error, c.scale, c.cropW, c.cropH))
            << error.toStdString();
        const testsupport::FingerBox b =
            testsupport::fingerBox(out, fpsim::kImageWidth, fpsim::kImageHeight, kPlaten);
        EXPECT_NEAR(b.x1 - b.x0 + 1, c.expectW, 3);
        EXPECT_NEAR(b.y1 - b.y0 + 1, c.expectH, 3);
    }
}

// The evaluation tools' one reader of --scale and --crop: bad values are refused, not clamped.
TEST(PrintImageTest, ToolsReadScaleAndCropStrictly) {
    struct Case {
        std::vector<const char *> args;
        fpeval::OptionParse expect;
        double scale;
        int w, h;
        int next; // the index past the option's values
    };
    using P = fpeval::OptionParse;
    const std::vector<Case> cases = {
        {{"--crop", "300", "300"}, P::Taken, 1.0, 300, 300, 2},
        {{"--crop", "2000", "1"}, P::Taken, 1.0, 2000, 1, 2},
        {{"--crop", "256"}, P::Bad, 1.0, 0, 0, 0},
        {{"--crop", "0", "300"}, P::Bad, 1.0, 0, 0, 0},
        {{"--crop", "300", "2001"}, P::Bad, 1.0, 0, 0, 0},
        {{"--crop", "-256", "256"}, P::Bad, 1.0, 0, 0, 0},
        {{"--crop", "300px", "300"}, P::Bad, 1.0, 0, 0, 0},
        {{"--crop", "abc", "300"}, P::Bad, 1.0, 0, 0, 0},
        {{"--crop", "99999999999", "300"}, P::Bad, 1.0, 0, 0, 0},
        {{"--scale", "0.85"}, P::Taken, 0.85, 0, 0, 1},
        {{"--scale", "3"}, P::Bad, 1.0, 0, 0, 0},
        {{"--scale", "1x"}, P::Bad, 1.0, 0, 0, 0},
        {{"--scale"}, P::Bad, 1.0, 0, 0, 0},
        {{"--threads", "2"}, P::NotOurs, 1.0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const char *a : c.args)
            line += std::string(a) + " ";
        SCOPED_TRACE(line);
        std::vector<char *> argv{const_cast<char *>("tool")};
        for (const char *a : c.args)
            argv.push_back(const_cast<char *>(a));
        int i = 1;
        fpeval::LoadOptions options;
        std::string error;
        EXPECT_EQ(fpeval::parseLoadOption(int(argv.size()), argv.data(), i, options, error),
                  c.expect);
        EXPECT_EQ(error.empty(), c.expect != P::Bad) << error;
        if (c.expect != P::Taken)
            continue;
        EXPECT_EQ(i, 1 + c.next);
        EXPECT_DOUBLE_EQ(options.scale, c.scale);
        EXPECT_EQ(options.cropWidth, c.w);
        EXPECT_EQ(options.cropHeight, c.h);
    }
    fpeval::LoadOptions both;
    both.scale = 0.85;
    both.cropWidth = both.cropHeight = 256;
    EXPECT_EQ(fpeval::loadOptionsSuffix(both), " x0.85 crop 256x256");
    EXPECT_EQ(fpeval::loadOptionsSuffix(fpeval::LoadOptions{}), "");
}

TEST(PrintImageTest, ReadsCommonFormatsAndRefusesWhatIsNoPrint) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<std::uint8_t> grey =
        testsupport::platenWithFinger(388, 374, 40, 30, 200, 300, 9, kPlaten);
    const QImage src(grey.data(), 388, 374, 388, QImage::Format_Grayscale8);
    std::vector<std::uint8_t> fitted;
    fpsim::fitToFrame(grey.data(), 388, 374, 388, fitted);
    std::vector<std::string> formats = {"png", "pgm"};
    if (QImageWriter::supportedImageFormats().contains("tiff"))
        formats.push_back("tiff");
    else
        std::printf("no TIFF plugin (qt5-image-formats-plugins): TIFF not tried\n");
    for (const std::string &f : formats) {
        SCOPED_TRACE(f);
        const QString path = dir.filePath(QStringLiteral("print.") + QString::fromStdString(f));
        ASSERT_TRUE(src.save(path));
        std::vector<std::uint8_t> out;
        QString error;
        ASSERT_TRUE(fpsim::loadPrintImage(path, out, error)) << error.toStdString();
        EXPECT_EQ(out, fitted);
    }
    // Read as a sensor of another resolution would show it: the finger shrinks with the scale.
    {
        std::vector<std::uint8_t> out;
        QString error;
        ASSERT_TRUE(
            fpsim::loadPrintImage(dir.filePath(QStringLiteral("print.png")), out, error, 0.75));
        const testsupport::FingerBox b =
            testsupport::fingerBox(out, fpsim::kImageWidth, fpsim::kImageHeight, kPlaten);
        EXPECT_NEAR(b.x1 - b.x0 + 1, 150, 3);
        EXPECT_NEAR(b.y1 - b.y0 + 1, 225, 3);
    }

    // A PGM header that claims a huge picture, a file that is no picture, a folder, nothing.
    QFile huge(dir.filePath(QStringLiteral("huge.pgm")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write("P5\n30000 30000\n255\n");
    huge.write(QByteArray(4096, '\x80'));
    huge.close();
    QFile text(dir.filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture\n");
    text.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
    struct Refusal {
        const char *name;
        const char *why;
    };
    for (const Refusal r :
         {Refusal{"huge.pgm", "too large"}, Refusal{"notes.png", "cannot read"},
          Refusal{"folder.png", "not a regular file"}, Refusal{"none.png", "no such file"}}) {
        SCOPED_TRACE(r.name);
        std::vector<std::uint8_t> out;
        QString error;
        EXPECT_FALSE(fpsim::loadPrintImage(dir.filePath(QString::fromLatin1(r.name)), out, error));
        EXPECT_TRUE(error.contains(QLatin1String(r.why))) << error.toStdString();
    }
}

// A shared set of real prints, relative to the source root; empty when absent.
QString realPrints(const char *set = "fvc2002-db1b") {
    const QString dir =
        QStringLiteral(READERDESK_SOURCE_DIR "/../shared/data/") + QString::fromLatin1(set);
    return QFile::exists(dir + QStringLiteral("/101_1.tif")) ? dir : QString();
}

// Runs `check(c, dir)` for each case whose set (`c.set`) is beside the source tree; returns how
// many ran.
template <typename Case, std::size_t N, typename Check>
int onSetsPresent(const Case (&cases)[N], Check check) {
    int ran = 0;
    for (const Case &c : cases) {
        const QString dir = realPrints(c.set);
        if (dir.isEmpty())
            continue;
        ++ran;
        check(c, dir);
    }
    return ran;
}

std::vector<std::uint8_t> realPrint(const QString &dir, int finger, int impression) {
    std::vector<std::uint8_t> out;
    QString error;
    EXPECT_TRUE(fpsim::loadPrintImage(
        dir + QStringLiteral("/%1_%2.tif").arg(finger).arg(impression), out, error))
        << error.toStdString();
    return out;
}

// Five fingers, eight impressions each: every print grades as a finger, most as good (the
// driest, with broken ridges, as too light).
// Each finger's second impression passes against its first; no image of another finger does.
TEST(RealPrintTest, RealFingersPassAndOthersFail) {
    const QString dir = realPrints();
    if (dir.isEmpty())
        GTEST_SKIP() << "no ../shared/data/fvc2002-db1b beside the source tree";
    if (!QImageWriter::supportedImageFormats().contains("tiff"))
        GTEST_SKIP() << "no TIFF plugin (qt5-image-formats-plugins)";
    constexpr int kFingers = 5, kImpressions = 8;
    std::array<std::array<std::uint8_t, fpsim::kTemplateSize>, kFingers> enrolled;
    int good = 0;
    for (int f = 0; f < kFingers; ++f) {
        for (int i = 1; i <= kImpressions; ++i) {
            const std::uint8_t q = fpsim::qualityScore(realPrint(dir, 101 + f, i).data());
            EXPECT_GT(q, fpsim::kQualityEmptyMax) << 101 + f << "_" << i;
            good += q >= fpsim::kQualityGoodMin;
        }
        ASSERT_TRUE(fpsim::makeTemplate(realPrint(dir, 101 + f, 1).data(), 11, enrolled[f].data()));
    }
    EXPECT_GE(good, 30);
    int passed = 0;
    for (int f = 0; f < kFingers; ++f) {
        passed += fpsim::matchImage(realPrint(dir, 101 + f, 2).data(), enrolled[f].data()) >
                  fpsim::kPassMark;
        for (int g = 0; g < kFingers; ++g) {
            if (g == f)
                continue;
            for (int i = 1; i <= kImpressions; i += 3) {
                const float s =
                    fpsim::matchImage(realPrint(dir, 101 + g, i).data(), enrolled[f].data());
                EXPECT_LT(s, fpsim::kPassMark) << 101 + g << "_" << i << " against " << 101 + f;
            }
        }
    }
    EXPECT_GE(passed, 4);
}

// The impostors that came nearest the pass mark on prints of another sensor and of another
// generator (one of them scored 0.680 before the scale was set at 0.01 %): few minutiae,
// five or four of them paired, their ridge counts all agreeing.
TEST(RealPrintTest, NearestImpostorsOfOtherSetsStayBelowThePassMark) {
    struct Case {
        const char *set;
        int probe, probeImpression, enrolled;
    };
    const Case cases[] = {
        {"fvc2000-db4b", 105, 4, 110},
        {"fvc2000-db4b", 106, 2, 109},
        {"fvc2000-db4b", 101, 2, 107},
        {"fvc2000-db2b", 109, 1, 106},
    };
    if (!QImageWriter::supportedImageFormats().contains("tiff"))
        GTEST_SKIP() << "no TIFF plugin (qt5-image-formats-plugins)";
    const int ran = onSetsPresent(cases, [](const Case &c, const QString &dir) {
        std::array<std::uint8_t, fpsim::kTemplateSize> t;
        ASSERT_TRUE(fpsim::makeTemplate(realPrint(dir, c.enrolled, 1).data(), 11, t.data()));
        EXPECT_LT(fpsim::matchImage(realPrint(dir, c.probe, c.probeImpression).data(), t.data()),
                  fpsim::kPassMark)
            << c.set << " " << c.probe << "_" << c.probeImpression << " against " << c.enrolled;
    });
    if (ran == 0)
        GTEST_SKIP() << "no ../shared/data/fvc2000-db2b or fvc2000-db4b beside the source tree";
}

// The grade asks again for what the matcher fails, not for how a sensor shows a finger: a
// small finger whose minutiae all lie near its edge, and a faint one with clear ridges, match
// their other impressions and grade good; streaked, dotted and barely visible ridges do not.
TEST(RealPrintTest, GradeFollowsWhatTheMatcherCanUseOnOtherSets) {
    struct Case {
        const char *set;
        int finger, impression;
        bool good;
    };
    const Case cases[] = {
        {"fvc2000-db4b", 109, 6, true},  // small finger, no failed comparison
        {"fvc2000-db4b", 102, 8, true},  // small finger, no failed comparison
        {"fvc2000-db2b", 110, 7, true},  // faint, 2 of 14 comparisons failed
        {"fvc2000-db2b", 108, 6, false}, // streaked: all 14 failed
        {"fvc2000-db4b", 101, 3, false}, // dotted noise: 10 failed
        {"fvc2000-db2b", 110, 2, false}, // barely visible: 11 failed
    };
    if (!QImageWriter::supportedImageFormats().contains("tiff"))
        GTEST_SKIP() << "no TIFF plugin (qt5-image-formats-plugins)";
    const int ran = onSetsPresent(cases, [](const Case &c, const QString &dir) {
        const std::uint8_t q = fpsim::qualityScore(realPrint(dir, c.finger, c.impression).data());
        EXPECT_EQ(q >= fpsim::kQualityGoodMin, c.good)
            << c.set << " " << c.finger << "_" << c.impression << " graded " << int(q);
    });
    if (ran == 0)
        GTEST_SKIP() << "no ../shared/data/fvc2000-db2b or fvc2000-db4b beside the source tree";
}

} // namespace
