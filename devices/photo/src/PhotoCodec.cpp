// The photo block format and the encoder's search for the best picture that fits.
#include "VirtualPhotoDecoder.h"

#include "J2kCodec.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr double kRawBytes = VPHOTO_RGB_SIZE;

// Length of the codestream at the start of the block: up to and including the final
// end-of-codestream marker, when only zeros follow it; 0 when the block is not laid out
// that way (empty, or cut short, so it does not end with the marker).
std::size_t codestreamLength(const unsigned char *block) {
    std::size_t end = VPHOTO_BLOCK_SIZE;
    while (end > 0 && block[end - 1] == 0)
        --end;
    if (end < 4 || block[0] != 0xFF || block[1] != 0x4F || block[end - 2] != 0xFF ||
        block[end - 1] != 0xD9)
        return 0;
    return end;
}

struct Candidate {
    std::vector<std::uint8_t> codestream;
    std::vector<std::uint8_t> decoded;
    double psnr = -1;
    double ratio = 0;
    int resolutions = 0;
};

// Encodes with these options; true when the result fits the block and decodes.
bool tryEncode(const unsigned char *rgb, const vphoto::J2kEncodeOptions &options, Candidate &c) {
    if (!vphoto::encodeJ2k(rgb, VPHOTO_WIDTH, VPHOTO_HEIGHT, 3, options, c.codestream) ||
        c.codestream.size() > VPHOTO_BLOCK_SIZE)
        return false;
    c.decoded.resize(VPHOTO_RGB_SIZE);
    if (vphoto::decodePhotoCodestream(c.codestream.data(), c.codestream.size(), c.decoded.data()) !=
        vphoto::DecodeResult::Ok)
        return false;
    c.psnr = vphoto_psnr(rgb, c.decoded.data());
    c.ratio = options.lossless ? 1 : options.ratio;
    c.resolutions = options.resolutions;
    return true;
}

void keepBetter(Candidate &best, Candidate &c) {
    if (c.psnr > best.psnr)
        std::swap(best, c);
}

} // namespace

extern "C" int vphoto_decode_block(const unsigned char *block, unsigned char *rgb) {
    if (block == nullptr || rgb == nullptr)
        return VPHOTO_BAD_ARGUMENT;
    const std::size_t length = codestreamLength(block);
    if (length == 0)
        return VPHOTO_UNDECODABLE;
    switch (vphoto::decodePhotoCodestream(block, length, rgb)) {
    case vphoto::DecodeResult::Ok:
        return VPHOTO_OK;
    case vphoto::DecodeResult::WrongSize:
        return VPHOTO_WRONG_SIZE;
    case vphoto::DecodeResult::Undecodable:
        break;
    }
    return VPHOTO_UNDECODABLE;
}

extern "C" double vphoto_psnr(const unsigned char *a, const unsigned char *b) {
    double sum = 0;
    for (int i = 0; i < VPHOTO_RGB_SIZE; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 * VPHOTO_RGB_SIZE / sum);
}

extern "C" int vphoto_encode_rgb(const unsigned char *rgb, unsigned char *block,
                                 VPhotoEncodeReport *report) {
    if (rgb == nullptr || block == nullptr)
        return VPHOTO_BAD_ARGUMENT;

    Candidate best;
    Candidate c;
    // A plain picture may fit whole.
    if (tryEncode(rgb, {5, 0, true}, c))
        keepBetter(best, c);

    for (int resolutions = 3; resolutions <= 6 && best.psnr < 99; ++resolutions) {
        // Highest quality = lowest compression ratio that still fits. The size falls with
        // the ratio, though not strictly, so every fitting try competes on its PSNR.
        double fits = 0;
        double tooBig = 1;
        for (double ratio : {kRawBytes / 1024, kRawBytes / 512, kRawBytes / 128}) {
            if (tryEncode(rgb, {resolutions, ratio, false}, c)) {
                keepBetter(best, c);
                fits = ratio;
                break;
            }
            tooBig = ratio;
        }
        if (fits == 0)
            continue;
        for (int step = 0; step < 10; ++step) {
            const double ratio = std::sqrt(fits * tooBig);
            if (tryEncode(rgb, {resolutions, ratio, false}, c)) {
                keepBetter(best, c);
                fits = ratio;
            } else {
                tooBig = ratio;
            }
        }
    }
    if (best.psnr < 0)
        return VPHOTO_DOES_NOT_FIT;

    std::memset(block, 0, VPHOTO_BLOCK_SIZE);
    std::memcpy(block, best.codestream.data(), best.codestream.size());
    if (report != nullptr) {
        report->codestreamBytes = static_cast<int>(best.codestream.size());
        report->resolutions = best.resolutions;
        report->ratio = best.ratio;
        report->bitsPerPixel = best.codestream.size() * 8.0 / (VPHOTO_WIDTH * VPHOTO_HEIGHT);
        report->psnr = best.psnr;
    }
    return VPHOTO_OK;
}
