/*
 * Moves pictures between Qt images and the packed, top-down RGB buffer the codec works on. A
 * picture file passes through the Qt reader, a scale and crop, and then the block encoder. Rows
 * are copied one at a time because QImage aligns its scan lines to four bytes, so 306 bytes of
 * pixels take 308.
 */
#include "PhotoImage.h"

#include <QImageReader>

#include <cstring>

namespace vphoto {

bool imageToRgb(const QImage &image, unsigned char *rgb) {
    if (image.isNull() || rgb == nullptr)
        return false;
    const QImage scaled = image.scaled(VPHOTO_WIDTH, VPHOTO_HEIGHT, Qt::KeepAspectRatioByExpanding,
                                       Qt::SmoothTransformation);
    // Scaling leaves one side too long and the crop keeps its middle: 204 x 504 becomes 102 x 252,
    // so top is 63.
    const int left = (scaled.width() - VPHOTO_WIDTH) / 2;
    const int top = (scaled.height() - VPHOTO_HEIGHT) / 2;
    const QImage frame =
        scaled.copy(left, top, VPHOTO_WIDTH, VPHOTO_HEIGHT).convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < VPHOTO_HEIGHT; ++y)
        std::memcpy(rgb + y * VPHOTO_WIDTH * 3, frame.constScanLine(y), VPHOTO_WIDTH * 3);
    return true;
}

QImage rgbToImage(const unsigned char *rgb) {
    QImage image(VPHOTO_WIDTH, VPHOTO_HEIGHT, QImage::Format_RGB888);
    for (int y = 0; y < VPHOTO_HEIGHT; ++y)
        std::memcpy(image.scanLine(y), rgb + y * VPHOTO_WIDTH * 3, VPHOTO_WIDTH * 3);
    return image;
}

int encodeImageFile(const QString &path, unsigned char *block, VPhotoEncodeReport *report,
                    QString *error) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    unsigned char rgb[VPHOTO_RGB_SIZE];
    if (!imageToRgb(image, rgb)) {
        if (error != nullptr)
            *error = path + QStringLiteral(": ") + reader.errorString();
        return VPHOTO_BAD_ARGUMENT;
    }
    return vphoto_encode_rgb(rgb, block, report);
}

} // namespace vphoto
