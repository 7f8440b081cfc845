// Runs with a fault variant of the virtual reader in front of the kit: one entry missing.
// Built twice, once for each variant (MISSING_ENTRY names the entry left out).
#include "CardLibLoader.h"
#include "CardTextBlock.h"
#include "VirtualReader.h"

#include <array>

namespace cardlib_test {
namespace {

std::string callLog() {
    std::string s(static_cast<size_t>(vreader_call_log(nullptr, 0)) + 1, '\0');
    vreader_call_log(s.data(), static_cast<int>(s.size()));
    s.pop_back();
    return s;
}

class BindingFaultVariant : public ::testing::Test {
protected:
    void SetUp() override {
        // The reader this process linked is the variant, not the kit's.
        ASSERT_EQ(::dlsym(RTLD_DEFAULT, MISSING_ENTRY), nullptr)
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
    EXPECT_EQ(messages[0].text, std::string(MISSING_ENTRY) + " load false");
    EXPECT_FALSE(messages[0].hasContext);
}

TEST_F(BindingFaultVariant, LineReachesStderr) {
    CardLibApi api;
    EXPECT_EQ(CardLibLoader::loadCatchingStderr(api), std::string(MISSING_ENTRY) + " load false\n");
}

TEST_F(BindingFaultVariant, ReadingWorksUnlessTheEntryIsNeeded) {
    CardLibApi api;
    CardLibLoader::loadCatchingMessages(api);
    const bool openPortMissing = std::string(MISSING_ENTRY) == "SDT_OpenPort";
    EXPECT_EQ(api.readerInit(1001), !openPortMissing);
    EXPECT_EQ(api.readIdCard(1001), openPortMissing ? -4 : 0);
    api.readerFree(1001);
    if (openPortMissing) {
        EXPECT_EQ(callLog(), "") << "nothing is called on a reader that never opened";
    } else {
        char name[24];
        ASSERT_TRUE(api.getName(name, 24));
        EXPECT_EQ(std::string(name, 6), "张三");
        EXPECT_EQ(vreader_call_count("SDT_ClosePort"), 1);
    }
}

} // namespace
} // namespace cardlib_test
