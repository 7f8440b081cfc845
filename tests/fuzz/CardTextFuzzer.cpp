// Fuzz target: a card with a random 256-byte text block (and, from byte 256 on, up to 1024
// bytes of fingerprint data) is placed on the virtual reader and read through
// QRV_ReadIDCard; then every getter is called with its width, one byte less and more.
// Each slot must hold exactly the UTF-8 of its run of the block, cut at the slot's width,
// the type must follow the marker, and fp.dat must hold the card's data for types 0 and 1.
#include "CardTextBlock.h"
#include "QRV_CARDLIB.h"
#include "VirtualPhotoDecoder.h"
#include "VirtualReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Getter = bool (*)(char *, int);
using vreader::TextField;

// Tells for which card types a slot is filled; for the other types the slot must read as all
// zeros.
enum Carried { ResidentTypes, ForeignerType, AllTypes };

// One getter with what it must deliver. The width is both the smallest buffer the getter accepts
// and the number of bytes compared.
struct Slot {
    const char *name;
    Getter get;
    int width;
    Carried carried;
    TextField resident;  // run of the block for types 0 and 1 ({0, 0}: not a text run)
    TextField foreigner; // run for type 2
};

namespace r = vreader::resident;
namespace f = vreader::foreigner;
// A length of 0 sends the check past the text comparison, to the sex or nation rule or to the
// all-zero expectation.
constexpr TextField kNone{0, 0};

// Nation and Sex are carried but have no run, because the card holds codes for them and the
// getters return words.
const Slot kSlots[] = {
    {"Name", QRV_GetName, 24, ResidentTypes, r::kName, kNone},
    {"Nation", QRV_GetNation, 24, ResidentTypes, kNone, kNone},
    {"Sex", QRV_GetSex, 12, AllTypes, kNone, kNone},
    {"Birth", QRV_GetBirth, 24, AllTypes, r::kBirth, f::kBirth},
    {"Address", QRV_GetAddress, 128, ResidentTypes, r::kAddress, kNone},
    {"Id", QRV_GetId, 24, ResidentTypes, r::kId, kNone},
    {"Issue", QRV_GetIssue, 128, ResidentTypes, r::kIssue, kNone},
    {"StartDate", QRV_GetStartDate, 24, AllTypes, r::kStartDate, f::kStartDate},
    {"EndDate", QRV_GetEndDate, 24, AllTypes, r::kEndDate, f::kEndDate},
    {"Passnumber", QRV_GetPassnumber, 18, ResidentTypes, r::kPassnumber, kNone},
    {"Visanumber", QRV_GetVisanumber, 4, ResidentTypes, r::kVisanumber, kNone},
    {"EnglishName", QRV_GetEnglishName, 120, ForeignerType, kNone, f::kEnglishName},
    {"PermitNumber", QRV_GetPermantrResidencePermit, 30, ForeignerType, kNone, f::kPermitNumber},
    {"Nationality", QRV_GetNationlity, 6, ForeignerType, kNone, f::kNationality},
    {"ChineseName", QRV_GetChineseName, 24, ForeignerType, kNone, f::kChineseName},
    {"CertificatesVersion", QRV_GetCertificatesVersion, 4, ForeignerType, kNone,
     f::kCertificatesVersion},
    {"AcceptanceAuthority", QRV_GetAcceptanceAuthority, 8, ForeignerType, kNone,
     f::kAcceptanceAuthority},
};

// Aborting is what makes the fuzzer keep the input. Since this never returns, callers may go on as
// if their condition held, for example with a file that is not null.
[[noreturn]] void fail(const char *what, const char *slot) {
    std::fprintf(stderr, "card text fuzz: %s (%s)\n", what, slot);
    std::abort();
}

// What a slot of `width` bytes must hold for the run: each code unit by itself in UTF-8,
// a zero byte, everything beyond the width dropped, zeros after.
std::vector<unsigned char> expectedText(const unsigned char *block, TextField run, int width) {
    std::vector<unsigned char> out;
    for (int i = 0; i < run.length; i += 2) {
        // Low byte first: 20 5F gives 0x5F20, which becomes E5 BC A0 in the last branch. Halves of
        // a surrogate pair also take that branch, three bytes each.
        const unsigned u = block[run.offset + i] | block[run.offset + i + 1] << 8;
        if (u < 0x80) {
            // A zero unit is written as a zero byte and does not end the run; the units after it
            // are still converted.
            out.push_back(static_cast<unsigned char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<unsigned char>(0xC0 | u >> 6));
            out.push_back(static_cast<unsigned char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<unsigned char>(0xE0 | u >> 12));
            out.push_back(static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F)));
            out.push_back(static_cast<unsigned char>(0x80 | (u & 0x3F)));
        }
    }
    // The cut may fall inside a character: two three-byte characters in a 4-byte slot leave the
    // first one and a single byte of the second, with no terminator.
    out.resize(static_cast<size_t>(width), 0); // cuts, or pads with the zero and zeros
    return out;
}

// An unknown code gives an empty text and so twelve zeros. The longest word takes 9 bytes, so the
// resize only pads.
std::vector<unsigned char> expectedSex(unsigned char code) {
    const char *text = code == '0'   ? "未知"
                       : code == '1' ? "男"
                       : code == '2' ? "女"
                       : code == '9' ? "未说明"
                                     : "";
    std::vector<unsigned char> out(text, text + std::strlen(text));
    out.resize(12, 0);
    return out;
}

// Checks the form only and not which name belongs to which code: empty for an unlisted code,
// otherwise not empty and terminated within the slot.
void checkNation(const unsigned char *block, const std::vector<char> &slot) {
    // The low bytes of two neighbouring code units; their high bytes play no part here.
    const unsigned char tens = block[32], units = block[34];
    // Codes 01 to 56 are listed: '5' '6' gives 56 and passes, '5' '7' gives 57 and does not. There
    // is no upper bound on a single byte, so '0' with 'A' counts as 17.
    const bool listed = tens >= '0' && units >= '0' && 10 * (tens - '0') + (units - '0') <= 56 &&
                        !(tens == '0' && units == '0');
    if (!listed) {
        for (char c : slot)
            if (c != 0)
                fail("nation not empty for an unlisted code", "Nation");
    } else if (slot[0] == 0 || std::memchr(slot.data(), 0, slot.size()) == nullptr) {
        fail("listed nation empty or unterminated", "Nation");
    }
}

// The marker is one code unit, so its high byte must be zero as well. Everything but a plain 'J'
// or 'I' counts as a resident card.
int expectedType(const unsigned char *block) {
    if (block[249] == 0 && block[248] == 'J')
        return QRV_TYPE_HMT_PERMIT;
    if (block[249] == 0 && block[248] == 'I')
        return QRV_TYPE_FOREIGNER;
    return QRV_TYPE_RESIDENT_ID;
}

void checkFingerprintFile(bool expected, const unsigned char *fp, int fpLength) {
    std::FILE *file = std::fopen("fp.dat", "rb");
    // The file may come from an earlier input, so its absence also shows that this read removed
    // the old one.
    if (!expected) {
        if (file != nullptr)
            fail("fp.dat exists", "fp.dat");
        return;
    }
    if (file == nullptr)
        fail("fp.dat missing", "fp.dat");
    // Larger than the 1024 bytes expected, so a file that is too long shows up as a size
    // difference instead of being cut unnoticed.
    std::vector<unsigned char> content(2048);
    const size_t n = std::fread(content.data(), 1, content.size(), file);
    std::fclose(file);
    std::vector<unsigned char> want(fp, fp + fpLength);
    // The caller limits the length, so this only pads: 44 bytes of data are followed by 980 zeros.
    want.resize(1024, 0);
    content.resize(n);
    if (content != want)
        fail("fp.dat is not the card's data padded to 1024 bytes", "fp.dat");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Not the photo decoder's subject here: every photo fails to decode at once.
    vphoto_force_result(VPHOTO_UNDECODABLE);
    // The reader is opened once for the whole run and its session carries over from input to
    // input, so leftovers of an earlier card can show up as failures.
    if (!QRV_ReaderInit(VREADER_DEFAULT_PORT)) {
        std::fprintf(stderr, "card text fuzz: the virtual reader did not open\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    // Zeroed first, so an input shorter than the block leaves zero units at its end.
    unsigned char block[VREADER_TEXT_SIZE] = {};
    std::memcpy(block, data, size < sizeof block ? size : sizeof block);
    // An input of exactly 256 bytes has no fingerprint data (null and 0); one of 300 bytes has 44.
    const unsigned char *fp = size > sizeof block ? data + sizeof block : nullptr;
    int fpLength = size > sizeof block ? static_cast<int>(size - sizeof block) : 0;
    if (fpLength > VREADER_FP_MAX)
        fpLength = VREADER_FP_MAX;
    const unsigned char photo[VREADER_PHOTO_SIZE] = {};
    if (vreader_place_card(block, photo, fp, fpLength) != 0)
        fail("card not placed", "reader");

    const int type = QRV_ReadIDCard(VREADER_DEFAULT_PORT);
    if (type != expectedType(block))
        fail("type does not follow the marker", "QRV_ReadIDCard");
    // The failed photo is reported separately: the read still returns the card type, and QRV_Get
    // gives the decoder's result.
    if (QRV_GetCertificatesType() != type || QRV_Get() != VPHOTO_UNDECODABLE)
        fail("session state after the read", "QRV_GetCertificatesType/QRV_Get");
    // A foreigner's card must leave no fp.dat even when fingerprint data was placed with it.
    checkFingerprintFile(type != QRV_TYPE_FOREIGNER && fpLength > 0, fp, fpLength);

    const bool foreigner = type == QRV_TYPE_FOREIGNER;
    for (const Slot &s : kSlots) {
        // Filled with a nonzero pattern, so bytes the getter leaves untouched do not pass for
        // zeros.
        std::vector<char> exact(static_cast<size_t>(s.width), '\x5A');
        if (!s.get(exact.data(), s.width))
            fail("getter refused its width", s.name);
        // One byte too few must be refused with the pattern intact, so nothing is written before
        // the size is checked.
        std::vector<char> shortBuffer(static_cast<size_t>(s.width - 1), '\x5A');
        if (s.get(shortBuffer.data(), s.width - 1) ||
            shortBuffer != std::vector<char>(shortBuffer.size(), '\x5A'))
            fail("getter took a buffer below its width or touched it", s.name);
        // With 8 spare bytes, the slot must be the same as before, and the first and the last
        // spare byte must be zero.
        std::vector<char> wide(static_cast<size_t>(s.width + 8), '\x5A');
        if (!s.get(wide.data(), s.width + 8) ||
            std::memcmp(wide.data(), exact.data(), exact.size()) != 0 || wide.back() != 0 ||
            wide[static_cast<size_t>(s.width)] != 0)
            fail("wider buffer not zeroed past the slot", s.name);

        // For a slot that is not AllTypes the two truth values must agree: Address on a
        // foreigner's card compares false with true and is not carried.
        const bool carried = s.carried == AllTypes || (s.carried == ForeignerType) == foreigner;
        std::vector<unsigned char> want(static_cast<size_t>(s.width), 0);
        const TextField run = foreigner ? s.foreigner : s.resident;
        if (!carried) {
            // stays all zero
        } else if (run.length > 0) {
            want = expectedText(block, run, s.width);
        } else if (s.get == QRV_GetSex) {
            // The sex code sits at a different offset on each kind of card; only its low byte is
            // used.
            want = expectedSex(block[foreigner ? 120 : 30]);
        } else if (s.get == QRV_GetNation) {
            checkNation(block, exact);
            // The nation was checked by its own rule and want is still all zeros, so the
            // comparison below would reject a listed nation.
            continue;
        }
        // Compares the full width, so stray bytes after the text fail too.
        if (std::memcmp(exact.data(), want.data(), want.size()) != 0)
            fail("slot differs from its run of the text block", s.name);
    }
    return 0;
}
