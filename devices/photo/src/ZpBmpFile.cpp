/*
 * Builds the complete bitmap in memory, writes it to a uniquely named temporary file and renames
 * that to zp.bmp. Both names are relative to the working directory, so the rename stays within one
 * directory and replaces the old file in a single step.
 */
#include "ZpBmpFile.h"

#include "VirtualPhotoDecoder.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vphoto {

namespace {

constexpr int kRow = (VPHOTO_WIDTH * 3 + 3) & ~3; // 308
constexpr int kHeader = 54;
static_assert(kHeader + kRow * VPHOTO_HEIGHT == VPHOTO_FILE_SIZE, "zp.bmp size");

void put16(std::uint8_t *p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<std::uint8_t> bmpOf(const unsigned char *rgb) {
    std::vector<std::uint8_t> f(VPHOTO_FILE_SIZE, 0);
    f[0] = 'B';
    f[1] = 'M';
    put32(&f[2], VPHOTO_FILE_SIZE);
    put32(&f[10], kHeader);
    put32(&f[14], 40);
    put32(&f[18], VPHOTO_WIDTH);
    put32(&f[22], VPHOTO_HEIGHT); // bottom row first
    put16(&f[26], 1);
    put16(&f[28], 24);
    put32(&f[34], kRow * VPHOTO_HEIGHT);
    for (int row = 0; row < VPHOTO_HEIGHT; ++row) {
        const unsigned char *src = rgb + row * VPHOTO_WIDTH * 3;
        // Each row fills 306 of its 308 bytes; the last two keep the zero the vector was created
        // with.
        std::uint8_t *dst = &f[kHeader + row * kRow];
        for (int x = 0; x < VPHOTO_WIDTH; ++x) {
            // BMP stores blue first, so red and blue change places.
            dst[3 * x + 0] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x + 0];
        }
    }
    return f;
}

bool writeAll(int fd, const std::uint8_t *p, std::size_t n) {
    while (n > 0) {
        // A write may take only part of the data or be interrupted by a signal, so the loop
        // continues from where it stopped.
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

bool writeZpBmp(const unsigned char *rgbBottomUp) {
    const std::vector<std::uint8_t> file = bmpOf(rgbBottomUp);
    char temp[] = "zp.bmp.XXXXXX";
    const int fd = ::mkstemp(temp); // owner only; fchmod makes it exactly 0600
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, file.data(), file.size());
    // Close runs even after a failure, to release the descriptor, and its own error also prevents
    // the rename.
    ok = (::close(fd) == 0) && ok;
    if (ok && std::rename(temp, "zp.bmp") == 0)
        return true;
    ::unlink(temp);
    return false;
}

} // namespace vphoto
