// The other end of libfprint's virtual image device (its virtual_image driver): libfprint
// listens on the socket named by FP_VIRTUAL_IMAGE while the device is open; a client sends
// images and finger events as native-endian 32-bit pairs:
//   width, height (both positive), then width x height grey bytes: an image;
//   -3, on: libfprint reports the finger around each image by itself (on, the default) or not;
//   -4, present: the finger is put on (1) or lifted (0);
//   -5, 0: the device goes away, as when a USB scanner is unplugged.
#pragma once

#include <cstdint>
#include <string>

namespace fprcap::sim {

class VirtualImageFeeder {
public:
    VirtualImageFeeder() = default;
    ~VirtualImageFeeder();
    VirtualImageFeeder(const VirtualImageFeeder &) = delete;
    VirtualImageFeeder &operator=(const VirtualImageFeeder &) = delete;

    // Connects to the device's socket, waiting up to `timeoutMs` for it to appear.
    bool connect(const std::string &socketPath, int timeoutMs, std::string &error);
    void disconnect();

    bool sendImage(const std::uint8_t *grey, int width, int height);
    bool automaticFinger(bool on) { return sendPair(-3, on ? 1 : 0); }
    bool finger(bool present) { return sendPair(-4, present ? 1 : 0); }
    bool unplug() { return sendPair(-5, 0); }

private:
    bool sendPair(std::int32_t a, std::int32_t b);
    bool sendAll(const void *data, std::size_t size);
    int m_fd = -1;
};

} // namespace fprcap::sim
