/*
 * Checks the text block of a card, which stores its fields as UTF-16 code units with the low byte
 * first. Fields are written from UTF-8 and read back unit by unit, and a few single bytes are
 * looked at directly, among them the document type mark.
 */
#include "CardTextBlock.h"

#include <gtest/gtest.h>

namespace {

using vreader::CardTextBlock;
using vreader::TextField;

std::u16string unitsAt(const CardTextBlock &b, TextField f) {
    std::u16string s;
    for (int i = 0; i < f.length; i += 2)
        s += static_cast<char16_t>(b.data()[f.offset + i] | (b.data()[f.offset + i + 1] << 8));
    return s;
}

TEST(CardTextBlock, WritesLowByteFirstPadsAndCutsAtTheField) {
    struct Case {
        const char *utf8;
        std::u16string expected;
    };
    // Offset and length count bytes: the field covers bytes 10 to 17, room for four code units.
    // Bytes 9 and 18 are its neighbours and must stay zero.
    const TextField field{10, 8};
    const Case cases[] = {
        {"A", u"A   "},
        {"张三", u"张三  "},
        {"\xC2\xB7\xC3\xA9", u"\u00B7\u00E9  "},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00  "}, // a pair of code units
        {"ABCDEF", u"ABCD"},
        {"\xFF", u"\uFFFD   "},
    };
    for (const Case &c : cases) {
        CardTextBlock b;
        b.putUtf8(field, c.utf8);
        EXPECT_EQ(unitsAt(b, field), c.expected) << c.utf8;
        EXPECT_EQ(b.data()[9], 0) << "nothing before the field";
        EXPECT_EQ(b.data()[18], 0) << "nothing after the field";
    }
    CardTextBlock b;
    b.putUnit(10, 0x4E2D);
    EXPECT_EQ(b.data()[10], 0x2D);
    EXPECT_EQ(b.data()[11], 0x4E);
}

TEST(CardTextBlock, MarksTheDocumentType) {
    vreader::ResidentCardText resident;
    EXPECT_EQ(vreader::makeCardText(resident).data()[248], ' ');
    resident.permit = true;
    EXPECT_EQ(vreader::makeCardText(resident).data()[248], 'J');
    EXPECT_EQ(vreader::makeCardText(vreader::ForeignerCardText{}).data()[248], 'I');
    EXPECT_EQ(vreader::makeCardText(vreader::ForeignerCardText{}).data()[249], 0);
}

} // namespace
