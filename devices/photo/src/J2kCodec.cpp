/*
 * Converts between JPEG 2000 codestreams and interleaved 8-bit samples, with OpenJPEG reading and
 * writing memory through callbacks. Decoding checks the size segment by hand, lets OpenJPEG parse
 * the header, checks the shape again and only then decodes and interleaves the three planes.
 * Encoding splits the samples into planes, compresses them into a growing vector and finally cuts
 * the comment segments out. The callbacks share a small cursor struct, which has to outlive the
 * stream that points to it. OpenJPEG objects are held by smart pointers, so the early returns
 * release them.
 */
#include "J2kCodec.h"

#include "VirtualPhotoDecoder.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace vphoto {

namespace {

void quiet(const char *, void *) {}

// Handlers belong to one codec, so each new codec has to pass through here, before setup can
// report anything.
void silence(opj_codec_t *codec) {
    opj_set_info_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_set_error_handler(codec, quiet, nullptr);
}

// OpenJPEG objects must be released by the library's own functions, not by delete. unique_ptr
// skips the deleter for null, so a failed create needs no special case.
struct CodecDeleter {
    void operator()(opj_codec_t *c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t *s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t *i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// ---- Reading from a byte range ----

struct Input {
    // Borrowed from the caller and never copied. The callbacks keep pos <= size, so size - pos
    // cannot wrap.
    const std::uint8_t *data;
    std::size_t size;
    std::size_t pos;
};

// OpenJPEG expects -1, not 0, at the end of the data. A short read is fine: with size 10 and pos
// 8, a request for 4 bytes gives 2, and the next one gives -1.
OPJ_SIZE_T inputRead(void *buffer, OPJ_SIZE_T count, void *user) {
    auto *in = static_cast<Input *>(user);
    if (in->pos >= in->size)
        return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(count, in->size - in->pos);
    std::memcpy(buffer, in->data + in->pos, n);
    in->pos += n;
    return n;
}

// A skip back past the start fails and leaves the position alone. A skip forward stops at the end
// and reports the distance really moved: from 90 of 100, a skip of 20 returns 10.
OPJ_OFF_T inputSkip(OPJ_OFF_T count, void *user) {
    auto *in = static_cast<Input *>(user);
    if (count < 0) {
        const auto back = static_cast<std::size_t>(-count);
        if (back > in->pos)
            return -1;
        in->pos -= back;
        return count;
    }
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(count), in->size - in->pos);
    in->pos += n;
    return static_cast<OPJ_OFF_T>(n);
}

// The offset is absolute. An offset equal to size is allowed; the next read then reports the end.
OPJ_BOOL inputSeek(OPJ_OFF_T offset, void *user) {
    auto *in = static_cast<Input *>(user);
    if (offset < 0 || static_cast<std::size_t>(offset) > in->size)
        return OPJ_FALSE;
    in->pos = static_cast<std::size_t>(offset);
    return OPJ_TRUE;
}

// ---- Writing to a growing buffer ----

struct Output {
    // The vector belongs to encodeJ2k's caller. pos may lie before its end after a seek back, but
    // never beyond it.
    std::vector<std::uint8_t> *bytes;
    std::size_t pos;
};

// The encoder never writes more than this; it bounds a runaway stream.
constexpr std::size_t kOutputLimit = 16u << 20;

// The limit is tested by subtraction so that pos + count cannot overflow. The vector only grows,
// never shrinks: writing 4 bytes at position 10 of 100 replaces those 4 and keeps the rest.
OPJ_SIZE_T outputWrite(void *buffer, OPJ_SIZE_T count, void *user) {
    auto *out = static_cast<Output *>(user);
    if (count > kOutputLimit || out->pos > kOutputLimit - count)
        return static_cast<OPJ_SIZE_T>(-1);
    if (out->bytes->size() < out->pos + count)
        out->bytes->resize(out->pos + count);
    std::memcpy(out->bytes->data() + out->pos, buffer, count);
    out->pos += count;
    return count;
}

// Moving forward past the end fills the gap with zeros through resize, so that a later write finds
// the vector long enough to hold its position.
OPJ_OFF_T outputSkip(OPJ_OFF_T count, void *user) {
    auto *out = static_cast<Output *>(user);
    if (count < 0 ? static_cast<std::size_t>(-count) > out->pos
                  : static_cast<std::size_t>(count) > kOutputLimit - out->pos)
        return -1;
    out->pos = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(out->pos) + count);
    if (out->bytes->size() < out->pos)
        out->bytes->resize(out->pos);
    return count;
}

OPJ_BOOL outputSeek(OPJ_OFF_T offset, void *user) {
    auto *out = static_cast<Output *>(user);
    if (offset < 0 || static_cast<std::size_t>(offset) > kOutputLimit)
        return OPJ_FALSE;
    out->pos = static_cast<std::size_t>(offset);
    if (out->bytes->size() < out->pos)
        out->bytes->resize(out->pos);
    return OPJ_TRUE;
}

// OpenJPEG always writes a comment segment ("Created by OpenJPEG ...") into the main
// header; in a 1024-byte block those bytes are better spent on the picture.
void dropComments(std::vector<std::uint8_t> &cs) {
    std::size_t pos = 2; // after SOC
    // Each segment is a two-byte marker followed by a two-byte length, hence the four bytes needed
    // here.
    while (pos + 4 <= cs.size() && cs[pos] == 0xFF) {
        const std::uint8_t marker = cs[pos + 1];
        // Tile data follows, which cannot be walked as header segments. Tile-part lengths count
        // from their own SOT marker, so removing bytes ahead of it leaves them right.
        if (marker == 0x90) // SOT: end of the main header
            return;
        // The length counts its own two bytes but not the marker: FF 64 00 25 means 37, so 39
        // bytes are erased. pos then stays put, because the next segment has moved into its place.
        const std::size_t length = (std::size_t(cs[pos + 2]) << 8) | cs[pos + 3];
        if (length < 2 || pos + 2 + length > cs.size())
            return;
        if (marker == 0x64) // COM
            cs.erase(cs.begin() + pos, cs.begin() + pos + 2 + length);
        else
            pos += 2 + length;
    }
}

// Codestream numbers are big-endian: bytes 01 02 give 258.
std::uint32_t get16(const std::uint8_t *p) {
    return (std::uint32_t(p[0]) << 8) | p[1];
}
std::uint32_t get32(const std::uint8_t *p) {
    return (get16(p) << 16) | get16(p + 2);
}

// Reads the image and tile size segment that opens every codestream. A photo is one tile
// of 102 x 126 pixels in three 8-bit unsigned components; anything else is refused before
// OpenJPEG sets up tiles for it, which for a damaged size field can take seconds.
DecodeResult checkSizeSegment(const std::uint8_t *cs, std::size_t size) {
    // 38 bytes of fixed fields, the length field included, plus 3 for each component: 47.
    constexpr std::size_t kSizLength = 38 + 3 * 3;
    // The size test comes first and covers the fixed offsets read below, 4 + 47 = 51 bytes in all.
    // `data` itself must not be null.
    if (size < 4 + kSizLength || get16(cs) != 0xFF4F || get16(cs + 2) != 0xFF51)
        return DecodeResult::Undecodable;
    const std::uint8_t *siz = cs + 4;
    const std::uint32_t length = get16(siz);
    const std::uint32_t width = get32(siz + 4), height = get32(siz + 8);
    const std::uint32_t x0 = get32(siz + 12), y0 = get32(siz + 16);
    const std::uint32_t tileWidth = get32(siz + 20), tileHeight = get32(siz + 24);
    const std::uint32_t tileX0 = get32(siz + 28), tileY0 = get32(siz + 32);
    const std::uint32_t components = get16(siz + 36);
    // A segment too short for its own component count is damaged, not merely of another shape:
    // four components need 50 bytes, so a length of 47 gives Undecodable. A consistent segment
    // that describes another picture gives WrongSize below.
    if (length < 38 + 3 * components)
        return DecodeResult::Undecodable;
    // A tile larger than the picture is accepted, since with both origins at zero it still covers
    // everything as a single tile.
    if (width != VPHOTO_WIDTH || height != VPHOTO_HEIGHT || x0 != 0 || y0 != 0 || components != 3 ||
        tileX0 != 0 || tileY0 != 0 || tileWidth < width || tileHeight < height ||
        length != kSizLength)
        return DecodeResult::WrongSize;
    for (int c = 0; c < 3; ++c) {
        const std::uint8_t *comp = siz + 38 + 3 * c;
        // The first byte holds the depth minus one, with the top bit set for signed samples, so 7
        // stands for 8 bits unsigned.
        if (comp[0] != 7 || comp[1] != 1 || comp[2] != 1) // 8 bits unsigned, no subsampling
            return DecodeResult::WrongSize;
    }
    return DecodeResult::Ok;
}

} // namespace

DecodeResult decodePhotoCodestream(const std::uint8_t *data, std::size_t size, std::uint8_t *rgb) {
    const DecodeResult shape = checkSizeSegment(data, size);
    if (shape != DecodeResult::Ok)
        return shape;

    CodecPtr codec(opj_create_decompress(OPJ_CODEC_J2K));
    if (!codec)
        return DecodeResult::Undecodable;
    silence(codec.get());
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(codec.get(), &params))
        return DecodeResult::Undecodable;
    // A codestream that ends early is a damaged photo, not a blurred one.
    opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);

    // Declared before the stream so that it is destroyed after it; the stream keeps a pointer to
    // it. The null passed with the user data means that OpenJPEG frees nothing here.
    Input input{data, size, 0};
    StreamPtr stream(opj_stream_create(size, OPJ_TRUE));
    if (!stream)
        return DecodeResult::Undecodable;
    opj_stream_set_user_data(stream.get(), &input, nullptr);
    opj_stream_set_user_data_length(stream.get(), size);
    opj_stream_set_read_function(stream.get(), inputRead);
    opj_stream_set_skip_function(stream.get(), inputSkip);
    opj_stream_set_seek_function(stream.get(), inputSeek);

    opj_image_t *raw = nullptr;
    const bool headerRead = opj_read_header(stream.get(), codec.get(), &raw);
    // Takes ownership before the result is tested, so an image allocated by a failed header read
    // is freed too.
    ImagePtr image(raw);
    if (!headerRead || !image)
        return DecodeResult::Undecodable;

    // Only a picture of the photo's shape is decoded at all.
    if (image->x0 != 0 || image->y0 != 0 || image->x1 != VPHOTO_WIDTH ||
        image->y1 != VPHOTO_HEIGHT || image->numcomps != 3)
        return DecodeResult::WrongSize;
    for (OPJ_UINT32 c = 0; c < 3; ++c) {
        const opj_image_comp_t &comp = image->comps[c];
        if (comp.dx != 1 || comp.dy != 1 || comp.prec != 8 || comp.sgnd != 0)
            return DecodeResult::WrongSize;
    }

    // The order is fixed: the header has been read, then the pixels are decoded, then the rest of
    // the codestream is finished. A failure in either step rejects the photo.
    if (!opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get()))
        return DecodeResult::Undecodable;

    // The copy below indexes 102 * 126 = 12852 samples in each plane, so the decoded dimensions
    // and the data pointer are checked first.
    for (OPJ_UINT32 c = 0; c < 3; ++c) {
        const opj_image_comp_t &comp = image->comps[c];
        if (comp.w != VPHOTO_WIDTH || comp.h != VPHOTO_HEIGHT || comp.data == nullptr)
            return DecodeResult::Undecodable;
    }
    // Planes hold 32-bit integers. Clamping makes the narrowing saturate; a plain cast would turn
    // 256 into 0.
    for (int i = 0; i < VPHOTO_WIDTH * VPHOTO_HEIGHT; ++i)
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = static_cast<std::uint8_t>(std::clamp(image->comps[c].data[i], 0, 255));
    return DecodeResult::Ok;
}

bool encodeJ2k(const std::uint8_t *samples, int width, int height, int components,
               const J2kEncodeOptions &options, std::vector<std::uint8_t> &codestream) {
    if (samples == nullptr || width <= 0 || height <= 0 || (components != 1 && components != 3))
        return false;

    opj_image_cmptparm_t comps[3];
    // Zeroes the fields that the loop does not set, such as the component offsets.
    std::memset(comps, 0, sizeof comps);
    for (int c = 0; c < components; ++c) {
        comps[c].dx = 1;
        comps[c].dy = 1;
        comps[c].w = static_cast<OPJ_UINT32>(width);
        comps[c].h = static_cast<OPJ_UINT32>(height);
        comps[c].prec = 8;
        comps[c].sgnd = 0;
    }
    ImagePtr image(opj_image_create(static_cast<OPJ_UINT32>(components), comps,
                                    components == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY));
    if (!image)
        return false;
    // The picture's extent has to be set by hand, as opj_image_create only sets up the components.
    // x1 and y1 are exclusive.
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
    const int pixels = width * height;
    // Splits interleaved samples into planes: in a colour picture, the green of pixel 2 is sample
    // 3 * 2 + 1 = 7.
    for (int c = 0; c < components; ++c)
        for (int i = 0; i < pixels; ++i)
            image->comps[c].data[i] = samples[components * i + c];

    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    // One quality layer, with allocation by rate, which is what makes tcp_rates[0] count. A rate
    // of 0 sets no limit.
    params.tcp_numlayers = 1;
    params.cp_disto_alloc = 1;
    params.tcp_rates[0] = options.lossless ? 0.0f : static_cast<float>(options.ratio);
    params.irreversible = options.lossless ? 0 : 1;
    params.numresolution = options.resolutions;
    // The colour transform works on three components, so it must be off for grey.
    params.tcp_mct = components == 3 ? 1 : 0;

    CodecPtr codec(opj_create_compress(OPJ_CODEC_J2K));
    if (!codec)
        return false;
    silence(codec.get());
    if (!opj_setup_encoder(codec.get(), &params, image.get()))
        return false;

    // Failures up to here leave the caller's vector as it was; later ones can leave partial output
    // in it.
    codestream.clear();
    Output output{&codestream, 0};
    StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream)
        return false;
    opj_stream_set_user_data(stream.get(), &output, nullptr);
    opj_stream_set_write_function(stream.get(), outputWrite);
    opj_stream_set_skip_function(stream.get(), outputSkip);
    opj_stream_set_seek_function(stream.get(), outputSeek);

    if (!opj_start_compress(codec.get(), image.get(), stream.get()) ||
        !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
        return false;
    // The stream points to the vector through `output`, so it is destroyed before dropComments
    // edits those bytes.
    stream.reset();
    dropComments(codestream);
    return true;
}

} // namespace vphoto
