// Runs with a fault variant of the virtual reader in front of the kit: one entry missing.
// Run once for each of the eleven entries; MISSING_ENTRY in the environment names it.
#include "CallLog.h"
#include "CardLibLoader.h"
#include "CardTextBlock.h"
#include "VirtualReader.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace cardlib_test {
namespace {

using readerdesk::test::readerCallLog;

const std::string &missingEntry() {
    static const std::string entry =
        std::getenv("MISSING_ENTRY") ? std::getenv("MISSING_ENTRY") : "";
    return entry;
}

// What a session without the entry does: whether the port opens, what a read of a placed
// card returns (0 a resident card, -1 to -4 the failure codes) and whether QRV_ReaderFree
// closes the port. An entry the session only binds changes nothing but the one log line.
struct Outcome {
    const char *entry;
    bool opens;
    int read;
    bool closes;
};
constexpr Outcome kOutcomes[] = {
    // clang-format off
    {"SDT_OpenPort",        false, -4, false},
    {"SDT_ClosePort",       true,   0, false},
    {"SDT_StartFindIDCard", true,  -1, true},
    {"SDT_SelectIDCard",    true,  -2, true},
    {"SDT_ReadBaseFPMsg",   true,  -3, true},
    // clang-format on
};

Outcome outcome() {
    for (const Outcome &o : kOutcomes)
        if (missingEntry() == o.entry)
            return o;
    return {"", true, 0, true};
}

class BindingFaultVariant : public ::testing::Test {
protected:
    void SetUp() override {
        // The reader this process linked is the variant, not the kit's.
        ASSERT_FALSE(missingEntry().empty()) << "MISSING_ENTRY is not set";
        ASSERT_EQ(::dlsym(RTLD_DEFAULT, missingEntry().c_str()), nullptr)
            << "the fault variant is not first on the library path";
        vreader_reset();
        vreader::ResidentCardText card;
        card.name = "张三";
        vreader_place_card(vreader::makeCardText(card).data(), m_photo.data(), nullptr, 0);
    }
    std::array<unsigned char, VREADER_PHOTO_SIZE> m_photo{};
};

TEST_F(BindingFaultVariant, LogsTheMissingEntryAlone) {
    CardLibApi api;
    const auto messages = CardLibLoader::loadCatchingMessages(api);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, QtDebugMsg);
    EXPECT_EQ(messages[0].text, missingEntry() + " load false");
    EXPECT_FALSE(messages[0].hasContext);
}

TEST_F(BindingFaultVariant, LineReachesStderr) {
    CardLibApi api;
    EXPECT_EQ(CardLibLoader::loadCatchingStderr(api), missingEntry() + " load false\n");
}

TEST_F(BindingFaultVariant, ReadingWorksUnlessTheEntryIsNeeded) {
    CardLibApi api;
    CardLibLoader::loadCatchingMessages(api);
    const Outcome o = outcome();
    EXPECT_EQ(api.readerInit(1001), o.opens);
    EXPECT_EQ(api.readIdCard(1001), o.read);
    api.readerFree(1001);
    EXPECT_EQ(vreader_call_count("SDT_ClosePort"), o.closes ? 1 : 0);
    if (!o.opens) {
        EXPECT_EQ(readerCallLog(), "") << "nothing is called on a reader that never opened";
    } else if (o.read == 0) {
        char name[24];
        ASSERT_TRUE(api.getName(name, 24));
        EXPECT_EQ(std::string(name, 6), "张三");
    } else {
        char name[24];
        EXPECT_FALSE(api.getName(name, 24)) << "no card held after a failed read";
    }
}

} // namespace
} // namespace cardlib_test
