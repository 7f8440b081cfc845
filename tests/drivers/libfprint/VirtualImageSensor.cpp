/*
 * Gives a test a virtual sensor for the object's lifetime, and prints to feed it. The constructor
 * publishes the socket path through the environment, so it must run before libfprint looks for
 * devices; the destructor withdraws it. Prints are rendered by fpsim or read from TIFF files, and
 * both end as 8-bit rows without padding.
 */
#include "VirtualImageSensor.h"

#include "fpsim/Impression.h"

#include <QFile>
#include <QImage>

#include <unistd.h>

#include <cstdlib>

VirtualImageSensor::VirtualImageSensor() {
    // A short path of its own: a socket's path has room for 107 bytes only.
    char dir[] = "/tmp/readerdesk-fprint-XXXXXX";
    if (mkdtemp(dir))
        m_dir = dir;
    m_socket = m_dir + "/virtual-image";
    setenv("FP_VIRTUAL_IMAGE", m_socket.c_str(), 1);
}

VirtualImageSensor::~VirtualImageSensor() {
    feeder.disconnect();
    unsetenv("FP_VIRTUAL_IMAGE");
    unlink(m_socket.c_str());
    // Only an empty directory can be removed, so the socket goes first.
    rmdir(m_dir.c_str());
}

// The impression must lie wholly on the platen: 256 pixels wide at x = 20, it needs a width of at
// least 276.
SensorPrint syntheticPrint(unsigned seed, int width, int height, int x, int y) {
    const auto master = fpsim::generateMaster(seed, fpsim::FingerClass::Whorl);
    const auto image = fpsim::renderImpression(master, fpsim::ImpressionParams{}, seed);
    // The platen: the impression's own corner grey.
    SensorPrint print{std::vector<std::uint8_t>(std::size_t(width) * height, image.at(0, 0)), width,
                      height};
    for (int row = 0; row < fpsim::kImageHeight; ++row)
        for (int col = 0; col < fpsim::kImageWidth; ++col)
            print.grey[std::size_t(y + row) * width + x + col] = image.at(col, row);
    return print;
}

QString realPrintsDir() {
    const QString dir = QStringLiteral(READERDESK_SOURCE_DIR "/../shared/data/fvc2002-db1b");
    return QFile::exists(dir + QStringLiteral("/101_1.tif")) ? dir : QString();
}

SensorPrint realPrint(const QString &dir, const char *name) {
    QImage image(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".tif"));
    image = image.convertToFormat(QImage::Format_Grayscale8);
    SensorPrint print{{}, image.width(), image.height()};
    // QImage pads scan lines to a multiple of four bytes, so just width() bytes are taken from
    // each: 390 of 392, for example.
    for (int y = 0; y < image.height(); ++y)
        print.grey.insert(print.grey.end(), image.constScanLine(y),
                          image.constScanLine(y) + image.width());
    return print;
}
