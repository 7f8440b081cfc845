// The text block of each document type decoded into the getters' slots.
#include "CardLibFixture.h"

namespace cardlib_test {
namespace {

using vreader::CardTextBlock;
using vreader::makeCardText;
namespace resident = vreader::resident;
namespace foreigner = vreader::foreigner;

// Checks how UTF-16 code units in a card's text block become the UTF-8 bytes the getters hand out.
// A test builds a valid sample card, overwrites the field under study, reads it through the
// virtual reader and compares whole slots, padding included. SetUp opens the port once, and the
// table-driven tests then read card after card on it, so a value left over from the previous row
// would show up as a mismatch. Expected texts count bytes, not characters: a Chinese character
// here takes three.
class CardTextDecodingTest : public CardLibTest {
protected:
    void SetUp() override {
        CardLibTest::SetUp();
        ASSERT_TRUE(QRV_ReaderInit(kPort));
    }
};

// Takes integers so that bytes above 0x7F and zeros can be listed plainly; a string built from a
// literal would stop at the first zero, while {0x41, 0x00, 0x42} gives three bytes here.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (const int v : values)
        s += static_cast<char>(v);
    return s;
}

// Both documents share one field layout and differ only in the type reported. Blank padding is
// kept, not trimmed: the name's 3 characters are padded to 15 units, giving 9 + 12 = 21 bytes and
// then zeros up to 24. Slots that belong to the foreigner's card must come back accepted but
// empty.
TEST_F(CardTextDecodingTest, ResidentCardAndPermitFillTheirSlots) {
    for (const bool permit : {false, true}) {
        SCOPED_TRACE(permit ? "permit" : "resident card");
        auto card = sampleResident();
        card.permit = permit;
        card.passnumber = "H12345678";
        card.visanumber = "01";
        ASSERT_EQ(read(makeCardText(card)), permit ? 1 : 0);
        // With the card gone from the reader, the getters can only answer from what the read
        // stored.
        vreader_lift_card();
        EXPECT_EQ(QRV_GetCertificatesType(), permit ? 1 : 0);

        struct Expected {
            bool (*get)(char *, int);
            std::string text;
        };
        const Expected fields[] = {
            {QRV_GetName, padded("张三丰", 15)},
            {QRV_GetSex, "男"},
            {QRV_GetNation, "汉"},
            {QRV_GetBirth, "19800101"},
            {QRV_GetAddress, padded("北京市东城区景山前街4号", 35)},
            {QRV_GetId, "11010119800101123X"},
            {QRV_GetIssue, padded("北京市公安局东城分局", 15)},
            {QRV_GetStartDate, "20200101"},
            {QRV_GetEndDate, "20400101"},
            {QRV_GetPassnumber, "H12345678"},
            {QRV_GetVisanumber, "01"},
            {QRV_GetEnglishName, ""},
            {QRV_GetPermantrResidencePermit, ""},
            {QRV_GetNationlity, ""},
            {QRV_GetChineseName, ""},
            {QRV_GetCertificatesVersion, ""},
            {QRV_GetAcceptanceAuthority, ""},
        };
        for (const Expected &f : fields)
            EXPECT_EQ(slot(f.get), slotOf(f.text, f.get)) << getter(f.get).name;
    }
}

// The mirror of the resident test: fields that only the other documents carry must be empty. The
// English name has 13 units, two of them taking two bytes, so with 47 blanks it fills 62 of its
// 120 bytes.
TEST_F(CardTextDecodingTest, ForeignerCardFillsItsSlots) {
    ASSERT_EQ(read(makeCardText(sampleForeigner())), QRV_TYPE_FOREIGNER);
    EXPECT_EQ(QRV_GetCertificatesType(), 2);
    struct Expected {
        bool (*get)(char *, int);
        std::string text;
    };
    const Expected fields[] = {
        {QRV_GetEnglishName, padded("\xC3\x89LODIE\xC2\xB7MARTIN", 60)},
        {QRV_GetSex, "女"},
        {QRV_GetPermantrResidencePermit, "FRA110079041527"},
        {QRV_GetNationlity, "FRA"},
        {QRV_GetChineseName, padded("马丁", 15)},
        {QRV_GetStartDate, "20230301"},
        {QRV_GetEndDate, "20330301"},
        {QRV_GetBirth, "19900512"},
        {QRV_GetCertificatesVersion, "02"},
        {QRV_GetAcceptanceAuthority, "1100"},
        {QRV_GetName, ""},
        {QRV_GetNation, ""},
        {QRV_GetAddress, ""},
        {QRV_GetId, ""},
        {QRV_GetIssue, ""},
        {QRV_GetPassnumber, ""},
        {QRV_GetVisanumber, ""},
    };
    for (const Expected &f : fields)
        EXPECT_EQ(slot(f.get), slotOf(f.text, f.get)) << getter(f.get).name;
}

// The whole 16-bit unit is compared, unlike the sex and nation codes: 0x014A has the low byte of
// 'J' and still means a resident card. The block is built as a resident's each time, so the marker
// alone decides the type, and an unknown marker is no error.
TEST_F(CardTextDecodingTest, TypeMarkerIsJOrIAloneElseResidentCard) {
    struct Case {
        std::uint16_t marker;
        int type;
    };
    const Case cases[] = {
        {u'J', 1},   {u'I', 2},
        {u' ', 0},   {0x0000, 0},
        {u'j', 0},   {u'i', 0},
        {u'K', 0},   {0x014A, 0} /* low byte 'J' */,
        {0x4A00, 0}, {0xFF2A, 0} /* fullwidth J */,
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.marker);
        auto text = makeCardText(sampleResident());
        text.putUnit(vreader::kTypeMarker.offset, c.marker);
        EXPECT_EQ(read(text), c.type);
        vreader_lift_card();
        EXPECT_EQ(QRV_GetCertificatesType(), c.type);
    }
}

// Only the low byte selects the text: 0x3131 ends in 0x31, which is '1', and 0x0130 ends in 0x30,
// which is '0'. A code outside the table leaves the slot empty, but the read still succeeds.
TEST_F(CardTextDecodingTest, SexTableReadsOnlyTheLowByte) {
    struct Case {
        bool foreigner;
        std::uint16_t unit;
        std::string text;
    };
    const Case cases[] = {
        {false, u'0', "未知"},   {false, u'1', "男"},
        {false, u'2', "女"},     {false, u'9', "未说明"},
        {false, u'3', ""},       {false, u' ', ""},
        {false, 0x0000, ""},     {false, 0x3131, "男"} /* high byte ignored */,
        {false, 0x0130, "未知"}, {true, u'2', "女"},
        {true, u'9', "未说明"},  {true, u'8', ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.foreigner ? "foreigner " : "resident ") +
                     std::to_string(c.unit));
        CardTextBlock text =
            c.foreigner ? makeCardText(sampleForeigner()) : makeCardText(sampleResident());
        // The sex field lies at a different offset in each layout, so the patch must follow the
        // document type.
        text.putUnit(c.foreigner ? foreigner::kSex.offset : resident::kSex.offset, c.unit);
        ASSERT_GE(read(text), 0);
        vreader_lift_card();
        EXPECT_EQ(slot(QRV_GetSex), slotOf(c.text, QRV_GetSex));
    }
}

// Codes 01 to 56 name a nation; 00, 57 and above give an empty slot. Each unit must be a digit of
// its own: '/' sits just below '0', so plain digit arithmetic on "/1" would give -10 + 1 = -9, and
// "A1" would give 171. With high bytes dropped, 0xFF30 and 0x1231 read as "01".
TEST_F(CardTextDecodingTest, NationTableByTheTwoLowBytes) {
    struct Case {
        std::uint16_t tens;
        std::uint16_t units;
        std::string text;
    };
    const Case cases[] = {
        {u'0', u'1', "汉"},       {u'0', u'2', "蒙古"},
        {u'2', u'9', "柯尔克孜"}, {u'4', u'3', "乌孜别克"},
        {u'5', u'6', "基诺"},     {u'0', u'0', ""},
        {u'5', u'7', ""},         {u'9', u'9', ""},
        {u' ', u'1', ""},         {u'1', u' ', ""},
        {u'/', u'1', ""},         {u'A', u'1', ""},
        {0x0000, u'1', ""},       {0xFF30, 0x1231, "汉"} /* high bytes ignored */,
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.tens) + "," + std::to_string(c.units));
        auto text = makeCardText(sampleResident());
        // Offsets count bytes, so the second digit is two further on.
        text.putUnit(resident::kNation.offset, c.tens)
            .putUnit(resident::kNation.offset + 2, c.units);
        ASSERT_EQ(read(text), 0);
        vreader_lift_card();
        EXPECT_EQ(slot(QRV_GetNation), slotOf(c.text, QRV_GetNation));
    }
}

// The rows sit on both sides of the length limits: one byte up to U+007F, two up to U+07FF, three
// from U+0800. Surrogates are never joined, so a pair gives 3 + 3 bytes instead of the single
// four-byte sequence of standard UTF-8. Code that reads these slots has to expect that.
TEST_F(CardTextDecodingTest, EachCodeUnitIsEncodedByItself) {
    struct Case {
        std::u16string units;
        std::string utf8;
    };
    const Case cases[] = {
        {u"\u0041", bytes({0x41})},
        {u"\u007F", bytes({0x7F})},
        {u"\u0080", bytes({0xC2, 0x80})},
        {u"\u00B7", bytes({0xC2, 0xB7})},
        {u"\u00E9", bytes({0xC3, 0xA9})},
        {u"\u07FF", bytes({0xDF, 0xBF})},
        {u"\u0800", bytes({0xE0, 0xA0, 0x80})},
        {u"\u4E2D", bytes({0xE4, 0xB8, 0xAD})},
        {u"\uFFFF", bytes({0xEF, 0xBF, 0xBF})},
        {u"\xD83D", bytes({0xED, 0xA0, 0xBD})},                         // lone high surrogate
        {u"\xDE00", bytes({0xED, 0xB8, 0x80})},                         // lone low surrogate
        {u"\xD83D\xDE00", bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})}, // a pair stays apart
        {std::u16string(u"A\0B", 3), bytes({0x41, 0x00, 0x42})},        // goes on past zero
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.utf8));
        auto text = makeCardText(sampleResident());
        // Filled with zero units instead of blanks, so the rest of the slot is zero and matches
        // what slotOf() builds.
        text.put(resident::kName, c.units, u'\0');
        ASSERT_EQ(read(text), 0);
        vreader_lift_card();
        EXPECT_EQ(slot(QRV_GetName), slotOf(c.utf8, QRV_GetName));
    }
}

// The cut is made at a byte count, not at a character boundary, and a full slot has no terminating
// zero. A caller that treats such a slot as a C string would run past it, and the last character
// may be torn.
TEST_F(CardTextDecodingTest, TextIsCutAtItsSlotAndNothingOutsideChanges) {
    const std::string five = "中华人民共";      // 15 bytes
    const std::string nine = five + "和国万岁"; // 27 bytes
    struct Case {
        const char *what;
        bool foreigner;
        vreader::TextField field;
        std::string text;
        bool (*get)(char *, int);
        // Left empty when the text fills the slot exactly; the comparison then uses the text
        // itself.
        std::string slotBytes;          // the whole slot
        bool (*neighbour)(char *, int); // the slot after it in the record, decoded earlier
                                        // or not at all
    };
    // Worked sizes: four characters in the name give 12 bytes + 11 blanks = 23, leaving room for
    // the zero; five give 15 + 10 = 25, so the last blank is lost. Two characters in the 4-byte
    // visanumber slot keep the first whole and one byte of the second.
    const Case cases[] = {
        {"name of four characters: 23 bytes and the zero", false, resident::kName, "张三丰李",
         QRV_GetName, "张三丰李" + std::string(11, ' ') + '\0', nullptr},
        {"name of five characters: 24 of 25 bytes, no zero", false, resident::kName, "张三丰李四",
         QRV_GetName, "张三丰李四" + std::string(9, ' '), nullptr},
        {"visanumber of two characters", false, resident::kVisanumber, "中华", QRV_GetVisanumber,
         "中" + bytes({0xE5}), QRV_GetEnglishName},
        {"passnumber of nine characters", false, resident::kPassnumber, nine, QRV_GetPassnumber,
         nine.substr(0, 18), nullptr},
        {"id of eighteen characters", false, resident::kId, nine + nine, QRV_GetId,
         nine.substr(0, 24), nullptr},
        {"foreigner's birth of eight characters: 24 bytes, no zero", true, foreigner::kBirth,
         "中华人民共和国万", QRV_GetBirth, "中华人民共和国万", QRV_GetAddress},
        {"acceptance authority of four characters", true, foreigner::kAcceptanceAuthority,
         "中华人民", QRV_GetAcceptanceAuthority, "中华" + bytes({0xE4, 0xBA}), nullptr},
        {"card version of two characters", true, foreigner::kCertificatesVersion, "中华",
         QRV_GetCertificatesVersion, "中" + bytes({0xE5}), nullptr},
        {"nationality of three characters", true, foreigner::kNationality, "中华人",
         QRV_GetNationlity, "中华", nullptr},
        {"English name of 60 letters: 61 bytes", true, foreigner::kEnglishName,
         std::string(60, 'Q'), QRV_GetEnglishName, slotOf(std::string(60, 'Q'), 120), nullptr},
        {"English name of 60 accented letters: 120 bytes, no zero", true, foreigner::kEnglishName,
         [] {
             std::string s;
             for (int i = 0; i < 60; ++i)
                 s += "\xC3\xA9";
             return s;
         }(),
         QRV_GetEnglishName, "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CardTextBlock text =
            c.foreigner ? makeCardText(sampleForeigner()) : makeCardText(sampleResident());
        text.putUtf8(c.field, c.text);
        ASSERT_EQ(read(text), c.foreigner ? 2 : 0);
        vreader_lift_card();
        const std::string expected =
            c.slotBytes.empty() ? c.text : c.slotBytes; // a text that fills the slot exactly
        // Checks the table row itself first: an expected value of the wrong length would otherwise
        // look like a decoding error.
        ASSERT_EQ(expected.size(), static_cast<size_t>(getter(c.get).width));
        EXPECT_EQ(slot(c.get), expected);
        EXPECT_EQ(QRV_GetCertificatesType(), c.foreigner ? 2 : 0);
        if (c.neighbour != nullptr) {
            // Text longer than its slot must not spill over. The neighbour holds nothing for this
            // document type, so a single stray byte in it would show.
            EXPECT_EQ(slot(c.neighbour), std::string(getter(c.neighbour).width, '\0'))
                << getter(c.neighbour).name << " must stay empty";
        }
    }
}

} // namespace
} // namespace cardlib_test
