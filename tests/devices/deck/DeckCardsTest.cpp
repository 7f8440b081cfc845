// Every card of the deck, read through the virtual reader and QRV_CARDLIB as the station
// reads it, decodes to the texts of its description.
#include "Files.h"
#include "QRV_CARDLIB.h"
#include "VirtualPhotoDecoder.h"
#include "VirtualReader.h"

#include "fpsim/Impression.h"
#include "fpsim/MasterFingerprint.h"
#include "fpsim/Matcher.h"
#include "fpsim/Template.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using readerdesk::test::readFile;

constexpr int kPort = VREADER_DEFAULT_PORT;

// Ties a key of the description to the library call that returns the same text, so one loop can
// check every field of a card. The width is both the size of the buffer and the capacity passed to
// the call.
struct Getter {
    const char *key; // the description's key
    bool (*get)(char *buffer, int capacity);
    int width;
};

// The getters of each type, with the width the station passes.
const std::vector<Getter> kResidentGetters = {
    {"name", QRV_GetName, QRV_NAME_SIZE},
    {"sex", QRV_GetSex, QRV_SEX_SIZE},
    {"nation", QRV_GetNation, QRV_NATION_SIZE},
    {"birth", QRV_GetBirth, QRV_BIRTH_SIZE},
    {"address", QRV_GetAddress, QRV_ADDRESS_SIZE},
    {"id", QRV_GetId, QRV_ID_SIZE},
    {"issue", QRV_GetIssue, QRV_ISSUE_SIZE},
    {"startDate", QRV_GetStartDate, QRV_START_DATE_SIZE},
    {"endDate", QRV_GetEndDate, QRV_END_DATE_SIZE},
    {"passnumber", QRV_GetPassnumber, QRV_PASSNUMBER_SIZE},
    {"visanumber", QRV_GetVisanumber, QRV_VISANUMBER_SIZE}};

// A type 2 card has its own set of fields; types 0 and 1 share the table above. There is no nation
// here, so sex is the only coded field of such a card.
const std::vector<Getter> kForeignerGetters = {
    {"englishName", QRV_GetEnglishName, QRV_ENGLISH_NAME_SIZE},
    {"sex", QRV_GetSex, QRV_SEX_SIZE},
    {"permitNumber", QRV_GetPermantrResidencePermit, QRV_PERMIT_NUMBER_SIZE},
    {"nationality", QRV_GetNationlity, QRV_NATIONALITY_SIZE},
    {"chineseName", QRV_GetChineseName, QRV_CHINESE_NAME_SIZE},
    {"startDate", QRV_GetStartDate, QRV_START_DATE_SIZE},
    {"endDate", QRV_GetEndDate, QRV_END_DATE_SIZE},
    {"birth", QRV_GetBirth, QRV_BIRTH_SIZE},
    {"certificatesVersion", QRV_GetCertificatesVersion, QRV_CERTIFICATES_VERSION_SIZE},
    {"acceptanceAuthority", QRV_GetAcceptanceAuthority, QRV_ACCEPTANCE_AUTHORITY_SIZE}};

// Collects the names of the descriptions without their ending; the .card files in the same
// directory are skipped. A directory is listed in no fixed order, so the sort keeps the order of
// the tests the same on every machine. If the directory does not exist, the iterator throws before
// any test has run.
std::vector<std::string> deckIds() {
    std::vector<std::string> ids;
    for (const auto &entry : fs::directory_iterator(DECK_DIR))
        if (entry.path().extension() == ".json")
            ids.push_back(entry.path().stem().string());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A missing file and broken JSON both give an empty object, which SetUp turns into a failure with
// the name of the card.
QJsonObject description(const std::string &id) {
    QFile file(QString::fromStdString(std::string(DECK_DIR) + "/" + id + ".json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The slot's text as the window would show it: up to the first zero within the width, the
// card's padding spaces dropped.
std::string shown(const char *slot, int width) {
    // A slot filled to its full width has no closing zero, so the search for one must stop at the
    // width.
    std::string text(slot, strnlen(slot, static_cast<size_t>(width)));
    // Only spaces at the end are dropped. Those inside a text, as in an English name, belong to it
    // and are compared.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// The key arch and any key not listed end in Arch, so a class added to the descriptions needs a
// branch here as well.
fpsim::FingerClass classOf(const QString &key) {
    if (key == QLatin1String("tented-arch"))
        return fpsim::FingerClass::TentedArch;
    if (key == QLatin1String("left-loop"))
        return fpsim::FingerClass::LeftLoop;
    if (key == QLatin1String("right-loop"))
        return fpsim::FingerClass::RightLoop;
    if (key == QLatin1String("whorl"))
        return fpsim::FingerClass::Whorl;
    return fpsim::FingerClass::Arch;
}

// One instance per description found in the deck. A new card is therefore tested as soon as its
// .json and .card lie in the directory, without a change here.
class DeckCard : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        id = GetParam();
        cardPath = std::string(DECK_DIR) + "/" + id + ".card";
        card = description(id);
        ASSERT_FALSE(card.isEmpty()) << id << ".json does not parse";
        type = card.value("type").toInt(-1);
        fingers = card.value("fingers").toArray();
    }

    std::string id;
    std::string cardPath;
    QJsonObject card;
    int type = -1;
    QJsonArray fingers;
};

TEST_P(DeckCard, DecodesToTheTextsOfItsDescription) {
    // The id inside the description has to equal its file name, which catches a description that
    // was copied and not renamed inside.
    EXPECT_EQ(card.value("id").toString().toStdString(), id);
    ASSERT_TRUE(QRV_ReaderInit(kPort));
    ASSERT_EQ(vreader_place_card_file(cardPath.c_str()), 0);
    // A good read returns the card type itself, while failures have codes of their own, so one
    // comparison checks both success and type.
    ASSERT_EQ(QRV_ReadIDCard(kPort), type);
    EXPECT_EQ(QRV_GetCertificatesType(), type);

    const QJsonObject fields = card.value("fields").toObject();
    const QJsonObject expect = card.value("expect").toObject();
    for (const Getter &g : type == 2 ? kForeignerGetters : kResidentGetters) {
        SCOPED_TRACE(g.key);
        // Sex and nation are codes on the card; the description says what they decode to.
        const bool coded = std::strcmp(g.key, "sex") == 0 || std::strcmp(g.key, "nation") == 0;
        ASSERT_TRUE(!coded || expect.contains(g.key)) << "expect." << g.key << " missing";
        // A text under expect goes before the one under fields. A key in neither gives an empty
        // string, so a field that the description leaves out must come back blank from the card.
        const QString wanted = expect.contains(g.key) ? expect.value(g.key).toString()
                                                      : fields.value(g.key).toString();
        // The filling is the letter U. A getter that reports success but leaves part of the slot
        // unwritten lets it show up in the text.
        std::vector<char> slot(static_cast<size_t>(g.width), '\x55');
        ASSERT_TRUE(g.get(slot.data(), g.width));
        EXPECT_EQ(shown(slot.data(), g.width), wanted.toStdString());
    }

    // The photo decodes into zp.bmp.
    EXPECT_EQ(readFile("zp.bmp").size(), size_t(VPHOTO_FILE_SIZE));
}

TEST_P(DeckCard, LeavesTheFingerprintFileOfItsFingers) {
    const std::vector<unsigned char> file = readFile(cardPath);
    // One finger makes 512 bytes and two make 1024. The size check that follows also ensures that
    // the comparison with the card's bytes further down stays inside the file.
    const size_t fpBytes = size_t(fingers.size()) * fpsim::kTemplateSize;
    ASSERT_EQ(file.size(), size_t(VREADER_TEXT_SIZE + VREADER_PHOTO_SIZE) + fpBytes);

    ASSERT_TRUE(QRV_ReaderInit(kPort));
    ASSERT_EQ(vreader_place_card_file(cardPath.c_str()), 0);
    ASSERT_EQ(QRV_ReadIDCard(kPort), type);

    const std::vector<unsigned char> fp = readFile("fp.dat");
    // On a type 2 card no fingerprint file is written, even if its description lists fingers.
    if (fingers.isEmpty() || type == 2) {
        EXPECT_FALSE(fs::exists("fp.dat"));
        return;
    }
    // The file has room for two templates however many the card holds. With one finger the first
    // 512 bytes equal those on the card and the other 512 are zero, which the loop below checks
    // place by place.
    ASSERT_EQ(fp.size(), 1024u);
    EXPECT_TRUE(std::equal(fp.begin(), fp.begin() + long(fpBytes),
                           file.begin() + VREADER_TEXT_SIZE + VREADER_PHOTO_SIZE));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const unsigned char *t = fp.data() + i * fpsim::kTemplateSize;
        if (i < fingers.size()) {
            EXPECT_EQ(t[fpsim::kTemplatePresentOffset], 1);
            EXPECT_EQ(t[fpsim::kTemplateFingerCodeOffset],
                      fingers[i].toObject().value("code").toInt());
        } else {
            EXPECT_TRUE(std::all_of(t, t + fpsim::kTemplateSize, [](auto b) { return b == 0; }));
        }
    }
}

// The holder's finger placed afresh (shifted, turned, pressed otherwise) matches the card's
// template, so a genuine finger on the virtual scanner passes.
TEST_P(DeckCard, TemplatesAreTheHoldersFingers) {
    const std::vector<unsigned char> file = readFile(cardPath);
    for (int i = 0; i < fingers.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject f = fingers[i].toObject();
        // JSON numbers are read as doubles, so a seed comes through exactly only up to 2 to the
        // power of 53.
        const auto seed = static_cast<std::uint64_t>(f.value("seed").toDouble());
        const fpsim::MasterFingerprint master =
            fpsim::generateMaster(seed, classOf(f.value("class").toString()));
        fpsim::ImpressionParams live;
        live.shiftX = 9;
        live.shiftY = -6;
        live.rotationDeg = 7;
        live.pressure = 0.2f;
        live.noise = 6;
        // The last argument differs from card to card but is the same in every run, so a score
        // close to the pass mark does not come and go.
        const fpsim::Image image = fpsim::renderImpression(master, live, seed + 77);
        const unsigned char *tmpl =
            file.data() + VREADER_TEXT_SIZE + VREADER_PHOTO_SIZE + i * fpsim::kTemplateSize;
        EXPECT_GT(fpsim::matchImage(image.data(), tmpl), fpsim::kPassMark);
    }
}

INSTANTIATE_TEST_SUITE_P(Deck, DeckCard, ::testing::ValuesIn(deckIds()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // hyphens of an id are replaced: a-b becomes a_b. Two ids that differ
                             // only in this would end up with the same name.
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
