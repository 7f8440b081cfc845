/*
 * Builds the 256-byte text block of a virtual card by writing UTF-16 code units, low byte first,
 * at fixed field offsets. The makeCardText overloads chain put calls on one block; UTF-8 input is
 * converted by utf16, laid out by put and finally stored byte by byte by putByte, which does the
 * bounds check. The two overloads differ in their field tables and in the type marker they write.
 */
#include "CardTextBlock.h"

#include <algorithm>

namespace vreader {

CardTextBlock &CardTextBlock::put(TextField field, std::u16string_view text, char16_t pad) {
    // Lengths are in bytes, so a 6-byte field holds 3 units. Longer text is cut at the field's end
    // and shorter text is filled up with pad, so no old content stays in the field.
    const int units = field.length / 2;
    for (int i = 0; i < units; ++i)
        putUnit(field.offset + 2 * i,
                i < static_cast<int>(text.size()) ? static_cast<std::uint16_t>(text[i]) : pad);
    return *this;
}

CardTextBlock &CardTextBlock::putUtf8(TextField field, std::string_view utf8, char16_t pad) {
    return put(field, utf16(utf8), pad);
}

// Split by hand to keep the block low byte first on every host: u'J' (0x004A) is stored as 4A 00.
CardTextBlock &CardTextBlock::putUnit(int offset, std::uint16_t unit) {
    putByte(offset, static_cast<std::uint8_t>(unit & 0xFF));
    putByte(offset + 1, static_cast<std::uint8_t>(unit >> 8));
    return *this;
}

// An offset outside the block is ignored, so a badly placed field loses bytes instead of writing
// past the array.
CardTextBlock &CardTextBlock::putByte(int offset, std::uint8_t byte) {
    if (offset >= 0 && offset < kSize)
        m_bytes[static_cast<size_t>(offset)] = byte;
    return *this;
}

// Malformed input never stops the conversion: a bad byte becomes U+FFFD and decoding resumes at
// the next byte.
std::u16string CardTextBlock::utf16(std::string_view utf8) {
    std::u16string out;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // The last continuation byte is at i + extra, so a sequence cut off by the end of the
        // string is refused before it is read.
        bool ok = i + static_cast<size_t>(extra) < utf8.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + k]);
            if ((b & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (b & 0x3F);
        }
        if (!ok) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        i += static_cast<size_t>(extra) + 1;
        if (cp >= 0x10000) {
            // Above U+FFFF a surrogate pair is needed: U+20000 leaves 0x10000, which gives D840
            // and DC00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// Empty text fills the ranges at 242 and 250 with padding; the second ends at 256, the end of the
// block.
CardTextBlock makeCardText(const ResidentCardText &card) {
    using namespace resident;
    CardTextBlock block;
    block.putUtf8(kName, card.name)
        .putUtf8(kSex, card.sex)
        .putUtf8(kNation, card.nation)
        .putUtf8(kBirth, card.birth)
        .putUtf8(kAddress, card.address)
        .putUtf8(kId, card.id)
        .putUtf8(kIssue, card.issue)
        .putUtf8(kStartDate, card.startDate)
        .putUtf8(kEndDate, card.endDate)
        .putUtf8(kPassnumber, card.passnumber)
        .putUtf8(kVisanumber, card.visanumber)
        .put(TextField{242, 6}, u"")
        .putUnit(kTypeMarker.offset, card.permit ? u'J' : u' ')
        .put(TextField{250, 6}, u"");
    return block;
}

// The marker here is always 'I', where the resident layout has 'J' or a blank.
CardTextBlock makeCardText(const ForeignerCardText &card) {
    using namespace foreigner;
    CardTextBlock block;
    block.putUtf8(kEnglishName, card.englishName)
        .putUtf8(kSex, card.sex)
        .putUtf8(kPermitNumber, card.permitNumber)
        .putUtf8(kNationality, card.nationality)
        .putUtf8(kChineseName, card.chineseName)
        .putUtf8(kStartDate, card.startDate)
        .putUtf8(kEndDate, card.endDate)
        .putUtf8(kBirth, card.birth)
        .putUtf8(kCertificatesVersion, card.certificatesVersion)
        .putUtf8(kAcceptanceAuthority, card.acceptanceAuthority)
        .putUnit(kTypeMarker.offset, u'I')
        .put(TextField{250, 6}, u"");
    return block;
}

} // namespace vreader
