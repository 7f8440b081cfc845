// Builds the 256-byte text block of a virtual card: UCS-2 code units, low byte first, at
// the offsets of the card layouts. For tests and the card deck tools; not part of the
// reader library itself (static library vreader_cardtext).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vreader {

// A field of the text block: byte offset and byte length (two bytes a code unit).
struct TextField {
    int offset;
    int length;
};

// Layout of the resident identity card (type 0) and the Hong Kong/Macao/Taiwan residence
// permit (type 1).
namespace resident {
inline constexpr TextField kName{0, 30};
inline constexpr TextField kSex{30, 2};
inline constexpr TextField kNation{32, 4};
inline constexpr TextField kBirth{36, 16};
inline constexpr TextField kAddress{52, 70};
inline constexpr TextField kId{122, 36};
inline constexpr TextField kIssue{158, 30};
inline constexpr TextField kStartDate{188, 16};
inline constexpr TextField kEndDate{204, 16};
inline constexpr TextField kPassnumber{220, 18};
inline constexpr TextField kVisanumber{238, 4};
} // namespace resident

// Layout of the foreigner's permanent residence identity card (type 2).
namespace foreigner {
inline constexpr TextField kEnglishName{0, 120};
inline constexpr TextField kSex{120, 2};
inline constexpr TextField kPermitNumber{122, 30};
inline constexpr TextField kNationality{152, 6};
inline constexpr TextField kChineseName{158, 30};
inline constexpr TextField kStartDate{188, 16};
inline constexpr TextField kEndDate{204, 16};
inline constexpr TextField kBirth{220, 16};
inline constexpr TextField kCertificatesVersion{236, 4};
inline constexpr TextField kAcceptanceAuthority{240, 8};
} // namespace foreigner

// The type marker code unit, shared by all layouts: 'J' permit, 'I' foreigner's card,
// anything else (a space on resident cards) resident card.
inline constexpr TextField kTypeMarker{248, 2};

class CardTextBlock {
public:
    static constexpr int kSize = 256;

    // All zero.
    CardTextBlock() = default;

    // Writes `text` as code units into `field`, then fills the rest of the field with
    // `pad` (cards pad with spaces). Text longer than the field is cut at the field's end;
    // a character outside the BMP takes two code units (a surrogate pair).
    CardTextBlock &put(TextField field, std::u16string_view text, char16_t pad = u' ');
    CardTextBlock &putUtf8(TextField field, std::string_view utf8, char16_t pad = u' ');
    // One code unit at a byte offset (may be odd).
    CardTextBlock &putUnit(int offset, std::uint16_t unit);
    CardTextBlock &putByte(int offset, std::uint8_t byte);

    const unsigned char *data() const { return m_bytes.data(); }
    const std::array<unsigned char, kSize> &bytes() const { return m_bytes; }

    // UTF-8 to UTF-16; malformed bytes become U+FFFD.
    static std::u16string utf16(std::string_view utf8);

private:
    std::array<unsigned char, kSize> m_bytes{};
};

// Fields of a resident card or permit in UTF-8, as they are printed; sex and nation are
// the codes ("1", "01"). Empty strings leave a field as spaces.
struct ResidentCardText {
    std::string name;
    std::string sex = "1";
    std::string nation = "01";
    std::string birth;
    std::string address;
    std::string id;
    std::string issue;
    std::string startDate;
    std::string endDate;
    std::string passnumber;
    std::string visanumber;
    bool permit = false; // marker 'J' instead of a space
};

struct ForeignerCardText {
    std::string englishName;
    std::string sex = "1";
    std::string permitNumber;
    std::string nationality;
    std::string chineseName;
    std::string startDate;
    std::string endDate;
    std::string birth;
    std::string certificatesVersion;
    std::string acceptanceAuthority;
};

CardTextBlock makeCardText(const ResidentCardText &card);
CardTextBlock makeCardText(const ForeignerCardText &card);

} // namespace vreader
