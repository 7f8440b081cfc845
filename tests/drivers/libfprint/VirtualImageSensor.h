// libfprint's virtual image device as the tests drive it: its socket in a directory of its
// own (FP_VIRTUAL_IMAGE, set while the object lives), the feeder connected once the device is
// open, and the prints fed to it.
#pragma once

#include "VirtualImageFeeder.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

struct SensorPrint {
    std::vector<std::uint8_t> grey;
    int width = 0;
    int height = 0;
    std::uint8_t at(int x, int y) const { return grey[std::size_t(y) * width + x]; }
};

class VirtualImageSensor {
public:
    VirtualImageSensor();
    ~VirtualImageSensor();
    VirtualImageSensor(const VirtualImageSensor &) = delete;
    VirtualImageSensor &operator=(const VirtualImageSensor &) = delete;

    const std::string &socketPath() const { return m_socket; }
    // Connects to the open device (waits for its socket).
    bool connect(std::string &error) { return feeder.connect(m_socket, 5000, error); }
    bool feed(const SensorPrint &print) {
        return feeder.sendImage(print.grey.data(), print.width, print.height);
    }

    fprcap::sim::VirtualImageFeeder feeder;

private:
    std::string m_dir;
    std::string m_socket;
};

// A synthetic impression (fpsim, 256 x 360 at 500 dpi) of finger `seed`, laid on a platen of
// `width` x `height` with its top-left corner at (x, y).
SensorPrint syntheticPrint(unsigned seed, int width, int height, int x, int y);

// The shared real prints beside the source tree (../shared/data/fvc2002-db1b), empty when
// absent.
QString realPrintsDir();
// One print of that folder at its own size ("101_1").
SensorPrint realPrint(const QString &dir, const char *name);
