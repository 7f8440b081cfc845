/*
 * Loads a picture file, converts it to grey and centres it in a fixed-size frame. Checks run from
 * cheap to costly: kind of file, byte size, the dimensions the reader reports, then those of the
 * decoded image. A failed check returns false with a reason and leaves out untouched. The grey
 * pixels then go to fitToFrame, which pads the frame first and copies the overlap over it.
 */
#include "PrintImage.h"

#include "fpsim/Image.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstring>

namespace fpsim {

void fitToFrame(const std::uint8_t *grey, int width, int height, int stride,
                std::vector<std::uint8_t> &out) {
    // Null or empty input returns with this fill alone.
    out.assign(kImageSize, kEmptyBufferFill);
    if (!grey || width <= 0 || height <= 0)
        return;
    double sum = 0.0;
    long n = 0;
    // Corner pixels count twice, once here and once in the column pass, so n ends at 2 * (width +
    // height).
    for (int x = 0; x < width; ++x) {
        sum += grey[x] + grey[std::size_t(height - 1) * stride + x];
        n += 2;
    }
    for (int y = 0; y < height; ++y) {
        sum += grey[std::size_t(y) * stride] + grey[std::size_t(y) * stride + width - 1];
        n += 2;
    }
    std::fill(out.begin(), out.end(), std::uint8_t(sum / double(n) + 0.5));
    // Source and frame share their centre.
    const int offX = (width - kImageWidth) / 2, offY = (height - kImageHeight) / 2;
    // A positive offset crops and a negative one pads: width 300 gives offX 22 and keeps source
    // columns 22 to 277, width 200 gives -28 and fills frame columns 28 to 227.
    const int x0 = std::max(0, -offX), x1 = std::min(kImageWidth, width - offX);
    const int y0 = std::max(0, -offY), y1 = std::min(kImageHeight, height - offY);
    for (int y = y0; y < y1; ++y)
        std::memcpy(&out[std::size_t(y) * kImageWidth + x0],
                    grey + std::size_t(y + offY) * stride + (x0 + offX), std::size_t(x1 - x0));
}

bool loadPrintImage(const QString &path, std::vector<std::uint8_t> &out, QString &error) {
    const QFileInfo info(path);
    if (!info.exists()) {
        error = QStringLiteral("no such file: %1").arg(path);
        return false;
    }
    if (!info.isFile()) {
        error = QStringLiteral("not a regular file: %1").arg(path);
        return false;
    }
    if (info.size() > kMaxPrintFileBytes) {
        // The path goes in last, so a "%1" within a file name is not taken for a placeholder.
        error = QStringLiteral("file too large (over %1 MiB): %2")
                    .arg(kMaxPrintFileBytes / (1024 * 1024))
                    .arg(path);
        return false;
    }
    QImageReader reader(path);
    const QSize size = reader.size();
    // The size is invalid when the format cannot tell it before decoding; such an image is
    // measured after the read.
    if (size.isValid() && (size.width() > kMaxPrintSide || size.height() > kMaxPrintSide)) {
        error = QStringLiteral("image too large (%1 x %2, at most %3 a side): %4")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(kMaxPrintSide)
                    .arg(path);
        return false;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        error = QStringLiteral("cannot read the image %1: %2").arg(path, reader.errorString());
        return false;
    }
    if (image.width() > kMaxPrintSide || image.height() > kMaxPrintSide) {
        error = QStringLiteral("image too large (%1 x %2, at most %3 a side): %4")
                    .arg(image.width())
                    .arg(image.height())
                    .arg(kMaxPrintSide)
                    .arg(path);
        return false;
    }
    image = image.convertToFormat(QImage::Format_Grayscale8);
    // Qt aligns scan lines to four bytes, so the stride can exceed the width.
    fitToFrame(image.constBits(), image.width(), image.height(), int(image.bytesPerLine()), out);
    return true;
}

} // namespace fpsim
