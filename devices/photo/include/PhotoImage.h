// Pictures as Qt images for the photo codec (static library photo_codec_qt).
#pragma once

#include "VirtualPhotoDecoder.h"

#include <QImage>
#include <QString>

namespace vphoto {

// Fills the 102 x 126 frame with the image, keeping its proportions (the overhang is cut
// off evenly on both sides) and writes it as VPHOTO_RGB_SIZE bytes, top row first, red,
// green, blue. False for a null image.
bool imageToRgb(const QImage &image, unsigned char *rgb);

// The picture in `rgb` (top row first, red, green, blue) as a 102 x 126 image.
QImage rgbToImage(const unsigned char *rgb);

// Loads any image file Qt reads and encodes it into a photo block (see vphoto_encode_rgb).
// Returns a VPHOTO_* code; a file that does not load gives VPHOTO_BAD_ARGUMENT and a
// message in `error`.
int encodeImageFile(const QString &path, unsigned char *block, VPhotoEncodeReport *report,
                    QString *error);

} // namespace vphoto
