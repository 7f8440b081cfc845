// photo-encode: turns a picture into a 1024-byte photo block for the virtual card deck.
#include "PhotoImage.h"
#include "VirtualPhotoDecoder.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Status 2 marks a wrong command line; failures to encode or write return 1.
int usage() {
    std::fprintf(stderr, "usage: photo-encode <image> <out.bin>\n"
                         "       photo-encode --portrait <variant> <out.bin>\n"
                         "Encodes a picture (any image file Qt reads, cut and scaled to 102 x "
                         "126; or a drawn\nportrait) into a 1024-byte JPEG 2000 photo block.\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // With only two arguments the first is taken as an image path, even if it reads --portrait.
    const bool portrait = argc == 4 && std::strcmp(argv[1], "--portrait") == 0;
    if (argc != 3 && !portrait)
        return usage();

    unsigned char block[VPHOTO_BLOCK_SIZE];
    VPhotoEncodeReport report{};
    int r;
    QString error;
    if (portrait) {
        char *end = nullptr;
        const long variant = std::strtol(argv[2], &end, 10);
        // The whole argument must be a number: "12x" and an empty string are refused, "-3" is
        // accepted.
        if (end == argv[2] || *end != '\0')
            return usage();
        unsigned char rgb[VPHOTO_RGB_SIZE];
        vphoto_draw_portrait(rgb, static_cast<int>(variant));
        r = vphoto_encode_rgb(rgb, block, &report);
    } else {
        r = vphoto::encodeImageFile(QString::fromLocal8Bit(argv[1]), block, &report, &error);
    }
    if (r != VPHOTO_OK) {
        // The message is set only when the image could not be read, so an empty one here means the
        // encoder found nothing that fits.
        if (error.isEmpty())
            error = QStringLiteral("the picture does not fit a photo block");
        std::fprintf(stderr, "photo-encode: %s\n", qPrintable(error));
        return 1;
    }

    // The output path comes last in both forms. It is opened only after encoding succeeded, so a
    // failed run does not truncate an existing file.
    const char *outPath = argv[argc - 1];
    QFile out(QString::fromLocal8Bit(outPath));
    // QFile buffers its writes, so an error such as a full disk may appear only at the flush.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(reinterpret_cast<const char *>(block), sizeof block) != qint64(sizeof block) ||
        !out.flush()) {
        std::fprintf(stderr, "photo-encode: cannot write %s\n", outPath);
        return 1;
    }
    // A codestream of all 1024 bytes would show as 0.637 bits/pixel: 8192 bits over 12852 pixels.
    std::printf("%s: %d bytes of codestream, %.3f bits/pixel, %d resolutions, ratio %.1f, "
                "PSNR %.2f dB\n",
                outPath, report.codestreamBytes, report.bitsPerPixel, report.resolutions,
                report.ratio, report.psnr);
    return 0;
}
