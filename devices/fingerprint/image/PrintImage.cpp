#include "PrintImage.h"

#include "FrameFit.h"
#include "fpsim/Image.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fpsim {

namespace {

// The image's rows one after the other, without the stride's padding.
std::vector<std::uint8_t> packedRows(const std::uint8_t *grey, int width, int height, int stride) {
    std::vector<std::uint8_t> rows(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(&rows[std::size_t(y) * std::size_t(width)], grey + std::size_t(y) * stride,
                    std::size_t(width));
    return rows;
}

} // namespace

void fitToFrame(const std::uint8_t *grey, int width, int height, int stride,
                std::vector<std::uint8_t> &out) {
    out.assign(kImageSize, kEmptyBufferFill);
    if (!grey || width <= 0 || height <= 0 || stride < width)
        return;
    const std::vector<std::uint8_t> rows = packedRows(grey, width, height, stride);
    std::fill(out.begin(), out.end(), fprcap::borderMean(rows.data(), width, height));
    // Larger than the frame: cut around the finger, as our libfprint adapter does, but within the
    // image, so the frame holds as much of it as it can. Smaller: all of it, in the middle.
    double cx = 0.0, cy = 0.0;
    fprcap::fingerCentre(rows.data(), width, height, cx, cy);
    auto offset = [](int side, int frame, double centre) {
        return side > frame ? std::clamp(int(std::lround(centre)) - frame / 2, 0, side - frame)
                            : (side - frame) / 2;
    };
    const int offX = offset(width, kImageWidth, cx), offY = offset(height, kImageHeight, cy);
    const int x0 = std::max(0, -offX), x1 = std::min(kImageWidth, width - offX);
    const int y0 = std::max(0, -offY), y1 = std::min(kImageHeight, height - offY);
    for (int y = y0; y < y1; ++y)
        std::memcpy(&out[std::size_t(y) * kImageWidth + x0],
                    &rows[std::size_t(y + offY) * width + std::size_t(x0 + offX)],
                    std::size_t(x1 - x0));
}

void cutAroundFinger(const std::uint8_t *grey, int width, int height, int stride, int cropWidth,
                     int cropHeight, std::vector<std::uint8_t> &out, int &outWidth,
                     int &outHeight) {
    out.clear();
    outWidth = outHeight = 0;
    if (!grey || width <= 0 || height <= 0 || stride < width)
        return;
    const std::vector<std::uint8_t> rows = packedRows(grey, width, height, stride);
    double cx = 0.0, cy = 0.0;
    fprcap::fingerCentre(rows.data(), width, height, cx, cy);
    const int w = cropWidth > 0 ? std::min(cropWidth, width) : width;
    const int h = cropHeight > 0 ? std::min(cropHeight, height) : height;
    const int left = std::clamp(int(std::lround(cx)) - w / 2, 0, width - w);
    const int top = std::clamp(int(std::lround(cy)) - h / 2, 0, height - h);
    out.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(&out[std::size_t(y) * std::size_t(w)],
                    &rows[std::size_t(y + top) * std::size_t(width) + std::size_t(left)],
                    std::size_t(w));
    outWidth = w;
    outHeight = h;
}

bool loadPrintImage(const QString &path, std::vector<std::uint8_t> &out, QString &error,
                    double scale) {
    return loadPrintImage(path, out, error, scale, 0, 0);
}

bool loadPrintImage(const QString &path, std::vector<std::uint8_t> &out, QString &error,
                    double scale, int cropWidth, int cropHeight) {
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
        error = QStringLiteral("file too large (over %1 MiB): %2")
                    .arg(kMaxPrintFileBytes / (1024 * 1024))
                    .arg(path);
        return false;
    }
    QImageReader reader(path);
    const QSize size = reader.size();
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
    const bool cut = (cropWidth > 0 && cropWidth < image.width()) ||
                     (cropHeight > 0 && cropHeight < image.height());
    if (scale == 1.0 && !cut) {
        fitToFrame(image.constBits(), image.width(), image.height(), int(image.bytesPerLine()),
                   out);
        return true;
    }
    std::vector<std::uint8_t> rows(std::size_t(image.width()) * std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(&rows[std::size_t(y) * std::size_t(image.width())], image.constScanLine(y),
                    std::size_t(image.width()));
    int width = image.width(), height = image.height();
    if (scale != 1.0) {
        // Resampled as our libfprint adapter brings a sensor of another resolution to 500 dpi.
        fprcap::SensorImage sensor;
        sensor.grey = rows.data();
        sensor.width = width;
        sensor.height = height;
        sensor.ppmm = fprcap::kFramePpmm / scale;
        std::vector<std::uint8_t> scaled;
        fprcap::to500dpi(sensor, scaled, width, height);
        rows.swap(scaled);
    }
    // The smaller platen sees the part of the finger around its centre, at the frame's resolution.
    if (cropWidth > 0 || cropHeight > 0) {
        std::vector<std::uint8_t> platen;
        cutAroundFinger(rows.data(), width, height, width, cropWidth, cropHeight, platen, width,
                        height);
        rows.swap(platen);
    }
    fitToFrame(rows.data(), width, height, width, out);
    return true;
}

} // namespace fpsim
