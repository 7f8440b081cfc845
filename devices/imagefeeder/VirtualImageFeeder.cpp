#include "VirtualImageFeeder.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace fprcap::sim {

VirtualImageFeeder::~VirtualImageFeeder() {
    disconnect();
}

bool VirtualImageFeeder::connect(const std::string &socketPath, int timeoutMs, std::string &error) {
    disconnect();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) {
        error = "socket path too long: " + socketPath;
        return false;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            error = std::string("socket: ") + std::strerror(errno);
            return false;
        }
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            return true;
        const int why = errno;
        disconnect();
        if (std::chrono::steady_clock::now() >= deadline) {
            error = "cannot connect to " + socketPath + ": " + std::strerror(why);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void VirtualImageFeeder::disconnect() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool VirtualImageFeeder::sendAll(const void *data, std::size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::send(m_fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

bool VirtualImageFeeder::sendPair(std::int32_t a, std::int32_t b) {
    const std::int32_t pair[2] = {a, b};
    return m_fd >= 0 && sendAll(pair, sizeof pair);
}

bool VirtualImageFeeder::sendImage(const std::uint8_t *grey, int width, int height) {
    return width > 0 && height > 0 && sendPair(width, height) &&
           sendAll(grey, std::size_t(width) * std::size_t(height));
}

} // namespace fprcap::sim
