// zp.bmp and fp.dat around a read.
#include "CardLibFixture.h"

#include <DirectoryOverride.h>

#include <climits>
#include <filesystem>
#include <unistd.h>

namespace cardlib_test {
namespace {

using vreader::makeCardText;

class CardFilesTest : public CardLibTest {
protected:
    void SetUp() override {
        CardLibTest::SetUp();
        ASSERT_TRUE(QRV_ReaderInit(kPort));
        for (int i = 0; i < 1024; ++i)
            m_fp[static_cast<size_t>(i)] = static_cast<unsigned char>(i % 251 + 1); // no zero
    }

    // A card with 1024 bytes of 0xEE, so its leftovers would show.
    void readEarlierCard() {
        std::array<unsigned char, 1024> earlier{};
        earlier.fill(0xEE);
        ASSERT_EQ(read(makeCardText(sampleResident()), earlier.data(), 1024), 0);
        ASSERT_EQ(readFile("fp.dat").size(), 1024u);
    }

    std::vector<unsigned char> expectedFile(int bytes) const {
        std::vector<unsigned char> v(1024, 0);
        std::copy_n(m_fp.begin(), bytes, v.begin());
        return v;
    }

    std::array<unsigned char, 1024> m_fp{};
};

TEST_F(CardFilesTest, FingerprintFileHoldsTheReportedBytesOfThisCardOnly) {
    enum Kind { Resident, Permit, Foreigner };
    constexpr int kNoOverride = INT_MIN + 1;
    struct Case {
        const char *what;
        Kind kind;
        int cardBytes;
        int reported;  // what the reader reports as the length
        int fileBytes; // -1: no fp.dat
    };
    const Case cases[] = {
        {"two templates", Resident, 1024, kNoOverride, 1024},
        {"one template", Resident, 512, kNoOverride, 512},
        {"permit", Permit, 700, kNoOverride, 700},
        {"no templates", Resident, 0, kNoOverride, -1},
        {"foreigner's card", Foreigner, 1024, kNoOverride, -1},
        {"reported below the data", Resident, 1024, 100, 100},
        {"reported negative", Resident, 1024, -1, -1},
        {"reported INT_MIN", Resident, 1024, INT_MIN, -1},
        {"reported 1025", Resident, 1024, 1025, 1024},
        {"reported INT_MAX", Resident, 1024, INT_MAX, 1024},
        {"reported above the data", Resident, 300, 2000, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        readEarlierCard();
        vreader::CardTextBlock text =
            c.kind == Foreigner ? makeCardText(sampleForeigner()) : makeCardText([&] {
                auto r = sampleResident();
                r.permit = c.kind == Permit;
                return r;
            }());
        if (c.reported != kNoOverride)
            vreader_override_fp_length(c.reported);
        EXPECT_EQ(read(text, m_fp.data(), c.cardBytes), static_cast<int>(c.kind));
        vreader_clear_fp_length_override();
        if (c.fileBytes < 0) {
            EXPECT_FALSE(exists("fp.dat"));
            continue;
        }
        EXPECT_EQ(readFile("fp.dat"), expectedFile(c.fileBytes));
        struct stat st;
        ASSERT_EQ(::stat("fp.dat", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the holder's templates: owner only";
    }
}

TEST_F(CardFilesTest, ReadSucceedsWhenFingerprintFileCannotBeWritten) {
    // A directory in the way that the removal cannot delete: even root cannot write it.
    std::filesystem::create_directories("fp.dat/inside");
    EXPECT_EQ(read(makeCardText(sampleResident()), m_fp.data(), 1024), 0);
    EXPECT_TRUE(std::filesystem::is_directory("fp.dat"));
    EXPECT_EQ(slot(QRV_GetName), slotOf(padded("张三丰", 15), QRV_GetName));
}

TEST_F(CardFilesTest, ReadSucceedsInAReadOnlyWorkingDirectory) {
    namespace fs = std::filesystem;
    dropDirectoryOverride(); // the library runs on this thread
    fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec);
    std::error_code refused;
    if (fs::create_directory("probe", refused)) {
        fs::remove("probe");
        GTEST_SKIP() << "the working directory stays writable for this user";
    }
    EXPECT_EQ(read(makeCardText(sampleResident()), m_fp.data(), 1024), 0);
    EXPECT_FALSE(exists("fp.dat"));
    EXPECT_EQ(QRV_GetCertificatesType(), 0);
}

} // namespace
} // namespace cardlib_test
