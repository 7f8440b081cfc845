// The getters' gate (a card held) and their capacity rules.
#include "CardLibFixture.h"

#include <climits>

namespace cardlib_test {
namespace {

using vreader::makeCardText;

// Pins down when the getters answer and how much of the caller's buffer they touch. A successful
// read opens the gate; a failed read or a new init closes it, while a release leaves it open.
// Buffers are filled with 0x55 beforehand, so a refused call can be shown to write nothing and an
// accepted one to stay within the stated capacity.
class FieldGettersTest : public CardLibTest {
protected:
    // Every getter refuses and leaves its buffer as it was.
    static void expectAllRefused() {
        for (const Getter &g : kGetters) {
            // 200 bytes exceed the widest slot, 128, so a refusal here cannot come from the
            // capacity.
            std::string buffer(200, '\x55');
            EXPECT_FALSE(g.get(buffer.data(), 200)) << g.name;
            EXPECT_EQ(buffer, std::string(200, '\x55')) << g.name;
        }
        EXPECT_EQ(QRV_GetCertificatesType(), -1);
    }
};

TEST_F(FieldGettersTest, RefuseWhileNoCardIsHeld) {
    expectAllRefused(); // before the first read

    ASSERT_TRUE(QRV_ReaderInit(kPort));
    ASSERT_EQ(read(makeCardText(sampleResident())), 0);
    // No card was placed again after the successful read, so this one fails, and it must also drop
    // the card held until then.
    EXPECT_EQ(QRV_ReadIDCard(kPort), QRV_READ_NO_CARD);
    expectAllRefused(); // after a failed read

    ASSERT_EQ(read(makeCardText(sampleResident())), 0);
    QRV_ReaderFree(kPort);
    EXPECT_TRUE(QRV_GetName(std::string(24, '\0').data(), 24)) << "release keeps the card";
    ASSERT_TRUE(QRV_ReaderInit(kPort));
    expectAllRefused(); // init forgets the card, also when it succeeds
}

TEST_F(FieldGettersTest, EachGetterNeedsItsWidth) {
    ASSERT_TRUE(QRV_ReaderInit(kPort));
    ASSERT_EQ(read(makeCardText(sampleResident())), 0);
    for (const Getter &g : kGetters) {
        SCOPED_TRACE(g.name);
        // Eight bytes beyond the width reveal an overrun.
        std::string buffer(static_cast<size_t>(g.width) + 8, '\x55');
        EXPECT_FALSE(g.get(buffer.data(), g.width - 1));
        EXPECT_EQ(buffer, std::string(buffer.size(), '\x55'));

        EXPECT_TRUE(g.get(buffer.data(), g.width));
        EXPECT_EQ(buffer.substr(static_cast<size_t>(g.width)), std::string(8, '\x55'))
            << "nothing past the capacity";

        // The call before left this byte at 0x55, so a zero here can only come from the larger
        // capacity.
        EXPECT_TRUE(g.get(buffer.data(), g.width + 1));
        EXPECT_EQ(buffer[static_cast<size_t>(g.width)], '\0') << "the byte past the slot";
    }
}

// A capacity below the slot's width is refused whole, never answered with a shortened text; zero
// and negative values fall under the same rule.
TEST_F(FieldGettersTest, CapacityRules) {
    ASSERT_TRUE(QRV_ReaderInit(kPort));
    ASSERT_EQ(read(makeCardText(sampleResident())), 0);
    struct Case {
        bool (*get)(char *, int);
        int capacity;
        bool accepted;
    };
    const Case cases[] = {
        {QRV_GetAddress, 127, false}, {QRV_GetAddress, 128, true},   {QRV_GetName, 23, false},
        {QRV_GetName, 24, true},      {QRV_GetName, 100, true},      {QRV_GetName, 0, false},
        {QRV_GetName, -1, false},     {QRV_GetName, INT_MIN, false}, {QRV_GetSex, -12, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(getter(c.get).name) + " " + std::to_string(c.capacity));
        const int width = getter(c.get).width;
        // Sized from the larger of the two, so that a negative capacity such as INT_MIN never
        // becomes a huge size_t: for the name it gives 24 + 4 = 28 bytes.
        const size_t size = static_cast<size_t>(std::max(c.capacity, width)) + 4;
        std::string buffer(size, '\x55');
        EXPECT_EQ(c.get(buffer.data(), c.capacity), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(buffer, std::string(size, '\x55'));
            continue;
        }
        const size_t capacity = static_cast<size_t>(c.capacity);
        // For the name with capacity 100, bytes 0 to 23 are the slot, 24 to 99 are zero and 100 to
        // 103 keep the filler.
        EXPECT_EQ(buffer.substr(0, static_cast<size_t>(width)), slot(c.get));
        EXPECT_EQ(buffer.substr(static_cast<size_t>(width), capacity - width),
                  std::string(capacity - width, '\0'))
            << "the whole capacity is zeroed";
        EXPECT_EQ(buffer.substr(capacity), std::string(size - capacity, '\x55'));
    }
}

} // namespace
} // namespace cardlib_test
