/*
 * Decodes the fixed-offset UCS-2 text block of a card into the zero-padded UTF-8 slots of a
 * CardRecord. decode clears the record, reads the type marker, and lets it choose between two
 * layouts that lay different fields over the same bytes. Text fields go through convert, which
 * takes the capacity from the slot itself, while sex and nation are codes looked up in tables. No
 * state is kept between calls.
 */
#include "CardTextDecoder.h"

#include <cstring>

namespace {

// Field positions in the text block: byte offset and byte length.
struct Field {
    int offset;
    // In bytes, two for each UCS-2 unit: the 30 bytes of kName hold 15 units.
    int length;
};

// Resident identity card and Hong Kong/Macao/Taiwan residence permit.
constexpr Field kName{0, 30};
constexpr int kSexOffset = 30;
// The nation is two digit units, at 32 and 34; only the low byte of each is read.
constexpr int kNationTensOffset = 32;
constexpr int kNationUnitsOffset = 34;
constexpr Field kBirth{36, 16};
constexpr Field kAddress{52, 70};
constexpr Field kId{122, 36};
constexpr Field kIssue{158, 30};
constexpr Field kStartDate{188, 16};
constexpr Field kEndDate{204, 16};
constexpr Field kPassnumber{220, 18};
constexpr Field kVisanumber{238, 4};

// Foreigner's permanent residence identity card.
constexpr Field kEnglishName{0, 120};
constexpr int kForeignerSexOffset = 120;
constexpr Field kPermitNumber{122, 30};
constexpr Field kNationality{152, 6};
constexpr Field kChineseName{158, 30};
constexpr Field kForeignerStartDate{188, 16};
constexpr Field kForeignerEndDate{204, 16};
constexpr Field kForeignerBirth{220, 16};
constexpr Field kCertificatesVersion{236, 4};
constexpr Field kAcceptanceAuthority{240, 8};

// At the same place in both layouts, so it can be read before the layout is known.
constexpr Field kTypeMarker{248, 2};

// Sex codes of GB/T 2261.1.
struct SexEntry {
    char code;
    const char *text;
};
// decodeSex copies a text with its zero and no width check, so the longest, nine UTF-8 bytes plus
// the zero, must fit QRV_SEX_SIZE.
constexpr SexEntry kSexes[] = {{'0', "未知"}, {'1', "男"}, {'2', "女"}, {'9', "未说明"}};

// Nationalities in the code order of GB/T 3304, without the final 族; entry 0 is empty.
constexpr int kNationCount = 57;
// The index is the card's code, so the order must not change. Each row is as wide as the nation
// slot, which lets decodeNation copy it whole.
constexpr char kNations[kNationCount][QRV_NATION_SIZE] = {
    "",       "汉",   "蒙古",     "回",   "藏",     "维吾尔", "苗",   "彝",       "壮",
    "布依",   "朝鲜", "满",       "侗",   "瑶",     "白",     "土家", "哈尼",     "哈萨克",
    "傣",     "黎",   "傈僳",     "佤",   "畲",     "高山",   "拉祜", "水",       "东乡",
    "纳西",   "景颇", "柯尔克孜", "土",   "达斡尔", "仫佬",   "羌",   "布朗",     "撒拉",
    "毛南",   "仡佬", "锡伯",     "阿昌", "普米",   "塔吉克", "怒",   "乌孜别克", "俄罗斯",
    "鄂温克", "德昂", "保安",     "裕固", "京",     "塔塔尔", "独龙", "鄂伦春",   "赫哲",
    "门巴",   "珞巴", "基诺"};

template <size_t N>
void convert(const unsigned char *textBlock, Field field, char (&slot)[N]) {
    CardTextDecoder::ucs2ToUtf8(textBlock + field.offset, field.length, slot, static_cast<int>(N));
}

} // namespace

void CardTextDecoder::ucs2ToUtf8(const unsigned char *units, int byteLength, char *out,
                                 int capacity) {
    int written = 0;
    const auto put = [&](unsigned value) {
        if (written < capacity)
            out[written] = static_cast<char>(value);
        // Counts dropped bytes too, so nothing later can land once the slot is full; a character
        // may be cut between its bytes.
        ++written;
    };
    // An odd last byte is ignored. Zero units do not end the loop; they become zero bytes.
    for (int i = 0; i + 1 < byteLength; i += 2) {
        const unsigned u = units[i] | (static_cast<unsigned>(units[i + 1]) << 8);
        if (u < 0x80) {
            put(u);
        } else if (u < 0x800) {
            put(0xC0 | (u >> 6));
            put(0x80 | (u & 0x3F));
        } else {
            // For example 0x4E2D, stored as 2D 4E, becomes E4 B8 AD.
            put(0xE0 | (u >> 12));
            put(0x80 | ((u >> 6) & 0x3F));
            put(0x80 | (u & 0x3F));
        }
    }
    put(0);
}

int CardTextDecoder::typeFromMarker(const unsigned char *textBlock) {
    char marker[2];
    ucs2ToUtf8(textBlock + kTypeMarker.offset, kTypeMarker.length, marker, sizeof marker);
    // A second byte of zero proves the unit was ASCII: 0x004A gives 'J' and zero, while 0x014A,
    // with the same low byte, gives C5 8A and does not match.
    if (marker[1] == '\0' && marker[0] == 'J')
        return QRV_TYPE_HMT_PERMIT;
    if (marker[1] == '\0' && marker[0] == 'I')
        return QRV_TYPE_FOREIGNER;
    return QRV_TYPE_RESIDENT_ID;
}

void CardTextDecoder::decodeSex(unsigned char code, char (&sex)[QRV_SEX_SIZE]) {
    // With no match the slot keeps the zeros decode put there.
    for (const SexEntry &entry : kSexes) {
        if (static_cast<unsigned char>(entry.code) == code) {
            std::memcpy(sex, entry.text, std::strlen(entry.text) + 1);
            return;
        }
    }
}

void CardTextDecoder::decodeNation(unsigned char tens, unsigned char units,
                                   char (&nation)[QRV_NATION_SIZE]) {
    // Keeps the index from going negative. '1' and '1' give 11, 满; an index of 57 or more is
    // refused below.
    if (tens < '0' || units < '0')
        return;
    const int index = 10 * (tens - '0') + (units - '0');
    if (index < kNationCount)
        std::memcpy(nation, kNations[index], sizeof nation);
}

int CardTextDecoder::decode(const unsigned char *textBlock, CardRecord &record) {
    // Must come first: the fields of the other layout and unknown codes are never written
    // afterwards.
    std::memset(&record, 0, sizeof record);
    const int type = typeFromMarker(textBlock);
    record.certificatesType = type;
    if (type == QRV_TYPE_FOREIGNER) {
        convert(textBlock, kEnglishName, record.englishName);
        decodeSex(textBlock[kForeignerSexOffset], record.sex);
        convert(textBlock, kPermitNumber, record.permitNumber);
        convert(textBlock, kNationality, record.nationality);
        convert(textBlock, kChineseName, record.chineseName);
        convert(textBlock, kForeignerStartDate, record.startDate);
        convert(textBlock, kForeignerEndDate, record.endDate);
        // These bytes, from 220, hold the pass number in the other layout.
        convert(textBlock, kForeignerBirth, record.birth);
        convert(textBlock, kCertificatesVersion, record.certificatesVersion);
        convert(textBlock, kAcceptanceAuthority, record.acceptanceAuthority);
    } else {
        convert(textBlock, kName, record.name);
        decodeSex(textBlock[kSexOffset], record.sex);
        decodeNation(textBlock[kNationTensOffset], textBlock[kNationUnitsOffset], record.nation);
        convert(textBlock, kBirth, record.birth);
        convert(textBlock, kAddress, record.address);
        convert(textBlock, kId, record.id);
        convert(textBlock, kIssue, record.issue);
        convert(textBlock, kStartDate, record.startDate);
        convert(textBlock, kEndDate, record.endDate);
        // Converted for resident cards too, not only for permits.
        convert(textBlock, kPassnumber, record.passnumber);
        convert(textBlock, kVisanumber, record.visanumber);
    }
    return type;
}
