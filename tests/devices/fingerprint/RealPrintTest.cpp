// Prints from files: fitting them into the station's frame, refusing what is not a print, and
// the algorithm on real prints (the shared FVC2002 sample, when it is there).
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

// A picture whose pixel (x, y) tells where it came from: x + y modulo 200, on a white frame.
QImage labelled(int width, int height) {
    QImage img(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.scanLine(y)[x] =
                uchar(x == 0 || y == 0 || x == width - 1 || y == height - 1 ? 255 : (x + y) % 200);
    return img;
}

TEST(PrintImageTest, CutsOrPadsAroundTheCentreWithoutScaling) {
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{388, 374}, Case{256, 360}, Case{100, 80}, Case{300, 200}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const QImage src = labelled(c.width, c.height);
        std::vector<std::uint8_t> out;
        fpsim::fitToFrame(src.constBits(), c.width, c.height, int(src.bytesPerLine()), out);
        ASSERT_EQ(out.size(), fpsim::kImageSize);
        const int offX = (c.width - fpsim::kImageWidth) / 2;
        const int offY = (c.height - fpsim::kImageHeight) / 2;
        for (int y = 1; y < fpsim::kImageHeight - 1; y += 7)
            for (int x = 1; x < fpsim::kImageWidth - 1; x += 5) {
                const int sx = x + offX, sy = y + offY;
                const std::uint8_t got = out[std::size_t(y) * fpsim::kImageWidth + x];
                if (sx >= 0 && sy >= 0 && sx < c.width && sy < c.height)
                    ASSERT_EQ(got, src.constScanLine(sy)[sx]) << x << "," << y;
                else
                    ASSERT_EQ(got, 255) << x << "," << y; // the frame's grey
            }
    }
}

TEST(PrintImageTest, ReadsCommonFormatsAndRefusesWhatIsNoPrint) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage src = labelled(388, 374);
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
        EXPECT_EQ(out[180 * 256 + 128], src.constScanLine(180 + 7)[128 + 66]);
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
    int ran = 0;
    for (const Case &c : cases) {
        const QString dir = realPrints(c.set);
        if (dir.isEmpty())
            continue;
        ++ran;
        std::array<std::uint8_t, fpsim::kTemplateSize> t;
        ASSERT_TRUE(fpsim::makeTemplate(realPrint(dir, c.enrolled, 1).data(), 11, t.data()));
        EXPECT_LT(fpsim::matchImage(realPrint(dir, c.probe, c.probeImpression).data(), t.data()),
                  fpsim::kPassMark)
            << c.set << " " << c.probe << "_" << c.probeImpression << " against " << c.enrolled;
    }
    if (ran == 0)
        GTEST_SKIP() << "no ../shared/data/fvc2000-db2b or fvc2000-db4b beside the source tree";
}

} // namespace
