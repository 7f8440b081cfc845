#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QResource>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

const QString kIconPath = QStringLiteral(":/IDReader/ovk.ico");

// The resource registers itself before main: nothing in this test initialises it.
TEST(WindowIconResource, IsOneCompressedIconOf32By32At32BitsAPixel) {
    const QResource resource(kIconPath);
    ASSERT_TRUE(resource.isValid());
    EXPECT_NE(resource.compressionAlgorithm(), QResource::NoCompression);

    QFile file(kIconPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    ASSERT_GE(ico.size(), 6 + 16 + 40);
    const auto *bytes = reinterpret_cast<const uchar *>(ico.constData());
    auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bytes + at); };
    auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bytes + at); };

    // Icon directory: reserved 0, type 1 (icon), one image.
    EXPECT_EQ(u16(0), 0);
    EXPECT_EQ(u16(2), 1);
    EXPECT_EQ(u16(4), 1);
    // Its entry: 32 x 32, one plane, 32 bits a pixel, image data inside the file.
    EXPECT_EQ(bytes[6], 32);
    EXPECT_EQ(bytes[7], 32);
    EXPECT_EQ(u16(6 + 4), 1);
    EXPECT_EQ(u16(6 + 6), 32);
    const quint32 length = u32(6 + 8);
    const quint32 offset = u32(6 + 12);
    ASSERT_EQ(offset + length, static_cast<quint32>(ico.size()));
    // The image itself: a DIB of 32 x (2 x 32) at 32 bits, uncompressed.
    EXPECT_EQ(u32(offset), 40u);
    EXPECT_EQ(u32(offset + 4), 32u);
    EXPECT_EQ(u32(offset + 8), 64u);
    EXPECT_EQ(u16(offset + 14), 32);
    EXPECT_EQ(u32(offset + 16), 0u);
    EXPECT_EQ(length, 40u + 32 * 32 * 4 + 32 * 4);

    QImageReader reader(kIconPath);
    EXPECT_EQ(reader.imageCount(), 1);
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), QSize(32, 32));
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_FALSE(QIcon(kIconPath).isNull());
}

} // namespace
