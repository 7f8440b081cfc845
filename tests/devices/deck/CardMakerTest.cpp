// The card maker as its users run it: what it writes, and how it refuses a description
// that would not give the card it describes.
#include "Emulation.h"
#include "Files.h"
#include "VirtualPhotoDecoder.h"

#include "fpsim/Template.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using readerdesk::test::readFile;

// The status stays -1 when the tool could not be started or did not exit by itself, which keeps
// such cases apart from the exit codes 0, 1 and 2 that the tests expect.
struct ToolRun {
    int status = -1; // exit status
    std::string output;
};

ToolRun cardmaker(const std::string &args) {
    ToolRun run;
    const std::string command = readerdesk::test::programCommand(CARDMAKER) + " " + args + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The stream is a temporary that closes at the end of the statement, so the text is complete on
// disk before the tool is started.
void writeText(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Joins two bytes, low byte first, into one 16-bit unit of the card's text; 0x48 followed by 0x96
// gives 0x9648. The offset counts bytes, not units, and the caller must know that both bytes
// exist.
unsigned unitAt(const std::vector<unsigned char> &card, int offset) {
    return card[size_t(offset)] | (card[size_t(offset) + 1] << 8);
}

// Follows a description through to the bytes of the card, at fixed offsets in the text block. The
// name fills bytes 0 to 29, so byte 28 holds its last padding space, sex follows at 30 and nation
// at 32.
TEST(CardMaker, WritesAPermitWithOneFinger) {
    writeText("permit.json", R"({
        "type": 1,
        "fields": { "name": "陈一", "visanumber": "03" },
        "sex": "2", "nation": "  ",
        "photo": { "portrait": 5 },
        "fingers": [ { "code": 98, "seed": 4242, "class": "left-loop" } ]
    })");
    const ToolRun run = cardmaker("permit.json permit.card");
    ASSERT_EQ(run.status, 0) << run.output;

    const std::vector<unsigned char> card = readFile("permit.card");
    // The sum is the text block, the photo block and one template of 512 bytes. A description
    // without fingers ends after the photo, at 1280.
    ASSERT_EQ(card.size(), 256u + 1024u + 512u);
    EXPECT_EQ(unitAt(card, 0), 0x9648u);       // 陈
    EXPECT_EQ(unitAt(card, 2), 0x4E00u);       // 一
    EXPECT_EQ(unitAt(card, 4), unsigned(' ')); // padding to the end of the name run
    EXPECT_EQ(unitAt(card, 28), unsigned(' '));
    EXPECT_EQ(unitAt(card, 30), unsigned('2'));
    EXPECT_EQ(unitAt(card, 32), unsigned(' '));
    EXPECT_EQ(unitAt(card, 238), unsigned('0'));
    EXPECT_EQ(unitAt(card, 240), unsigned('3'));
    EXPECT_EQ(unitAt(card, 248), unsigned('J'));

    unsigned char rgb[VPHOTO_RGB_SIZE];
    EXPECT_EQ(vphoto_decode_block(card.data() + 256, rgb), VPHOTO_OK);
    const unsigned char *tmpl = card.data() + 1280;
    EXPECT_EQ(tmpl[fpsim::kTemplatePresentOffset], 1);
    EXPECT_EQ(tmpl[fpsim::kTemplateFingerCodeOffset], 98);

    // Same description, same bytes.
    ASSERT_EQ(cardmaker("permit.json again.card").status, 0);
    // Comparing the whole file also covers the drawn portrait and the generated finger, so neither
    // may depend on the time or on a random start value.
    EXPECT_EQ(readFile("again.card"), card);
}

// The description names the picture as face.png while the tool runs one directory above it. The
// photo can only be found if the name is resolved against the directory of the description; the
// output path is still taken from the working directory.
TEST(CardMaker, TakesThePhotoFromAnImageFileNextToTheDescription) {
    fs::create_directory("cards");
    QImage picture(200, 260, QImage::Format_RGB32);
    // One plain colour makes the check independent of how the picture is scaled or cropped to the
    // size of the card photo.
    picture.fill(QColor(40, 120, 200));
    ASSERT_TRUE(picture.save("cards/face.png"));
    writeText("cards/foreigner.json", R"({
        "type": 2, "fields": { "englishName": "DOE, JANE" }, "sex": "2",
        "photo": { "file": "face.png" }
    })");
    const ToolRun run = cardmaker("cards/foreigner.json foreigner.card");
    ASSERT_EQ(run.status, 0) << run.output;

    const std::vector<unsigned char> card = readFile("foreigner.card");
    ASSERT_EQ(card.size(), 1280u);
    EXPECT_EQ(unitAt(card, 120), unsigned('2'));
    EXPECT_EQ(unitAt(card, 248), unsigned('I'));
    unsigned char rgb[VPHOTO_RGB_SIZE];
    ASSERT_EQ(vphoto_decode_block(card.data() + 256, rgb), VPHOTO_OK);
    // The margin of 8 allows for small changes in coding the photo. Red at 40 and green at 120 lie
    // far outside 192 to 208, so mixed-up colour channels would be noticed.
    EXPECT_NEAR(rgb[VPHOTO_RGB_SIZE / 2 + 2], 200, 8); // blue in the middle of the picture
}

// One mistake and the fragment of the error text that must name it. The name becomes part of the
// test name, so it has to be unique and made of letters, digits or underscores.
struct BadDescription {
    const char *name;
    const char *json;
    const char *message; // what the error must say
};

// Each row should hold a single mistake, so that no other error can be reported first. The first
// two share one text, whose third line lacks the colon after "sex", and check the message and the
// line number separately. NameTooLong has 16 characters, one above the limit. The rows for files
// that are no image name bad.json, the description itself, because it is sure to exist when the
// tool looks for it.
const BadDescription kBadDescriptions[] = {
    {"BadJson", "{\n  \"type\": 0,\n  \"sex\" \"1\"\n}", "not valid JSON"},
    {"BadJsonLine", "{\n  \"type\": 0,\n  \"sex\" \"1\"\n}", "line 3"},
    {"NotAnObject", "[0]", "the JSON must be one object"},
    {"UnknownType", R"({"type": 3, "sex": "1", "photo": {"portrait": 1}})", "unknown card type 3"},
    {"MissingType", R"({"sex": "1", "photo": {"portrait": 1}})", "type: missing"},
    {"NameTooLong",
     R"({"type": 0, "fields": {"name": "一二三四五六七八九十一二三四五六"}, "sex": "1",
         "nation": "01", "photo": {"portrait": 1}})",
     "fields.name: 16 code units, the card holds at most 15"},
    {"FieldOfAnotherType",
     R"({"type": 2, "fields": {"name": "张三"}, "sex": "1", "photo": {"portrait": 1}})",
     "fields.name: unknown key (fields of a type 2 card: englishName"},
    {"FieldNotText",
     R"({"type": 0, "fields": {"birth": 19900101}, "sex": "1", "nation": "01",
         "photo": {"portrait": 1}})",
     "fields.birth: must be a text"},
    {"SexOfTwoCharacters", R"({"type": 0, "sex": "12", "nation": "01", "photo": {"portrait": 1}})",
     "sex: must be a text of exactly 1 character"},
    {"NationMissing", R"({"type": 1, "sex": "1", "photo": {"portrait": 1}})",
     "nation: must be a text of exactly 2 characters"},
    {"NationOnForeignerCard",
     R"({"type": 2, "sex": "1", "nation": "01", "photo": {"portrait": 1}})",
     "nation: a type 2 card has no nation code"},
    {"MisspeltKey",
     R"({"type": 0, "sex": "1", "nation": "01", "photo": {"portrait": 1}, "finger": []})",
     "finger: unknown key"},
    {"PhotoMissing", R"({"type": 0, "sex": "1", "nation": "01"})", "photo: must be"},
    {"PhotoBoth",
     R"({"type": 0, "sex": "1", "nation": "01", "photo": {"portrait": 1, "file": "a.png"}})",
     "photo: give either"},
    {"PhotoFileMissing",
     R"({"type": 0, "sex": "1", "nation": "01", "photo": {"file": "nobody.png"}})",
     "photo.file: no such file"},
    {"PhotoFileNotAnImage",
     R"({"type": 0, "sex": "1", "nation": "01", "photo": {"file": "bad.json"}})",
     "photo.file: cannot load"},
    {"ThreeFingers",
     R"({"type": 0, "sex": "1", "nation": "01", "photo": {"portrait": 1},
         "fingers": [{"code": 11, "seed": 1, "class": "arch"},
                     {"code": 12, "seed": 2, "class": "arch"},
                     {"code": 13, "seed": 3, "class": "arch"}]})",
     "fingers: must be a list of at most two fingers"},
    {"FingerCodeOutOfRange",
     R"({"type": 0, "sex": "1", "nation": "01", "photo": {"portrait": 1},
         "fingers": [{"code": 256, "seed": 1, "class": "arch"}]})",
     "fingers[0].code: must be a finger position code, 0 to 255"},
    {"FingerClassUnknown",
     R"({"type": 0, "sex": "1", "nation": "01", "photo": {"portrait": 1},
         "fingers": [{"code": 11, "seed": 1, "class": "loop"}]})",
     "fingers[0].class: must be one of arch, tented-arch, left-loop, right-loop, whorl"},
    {"FingerImageAndSeed",
     R"({"type": 0, "sex": "1", "nation": "01", "photo": {"portrait": 1},
         "fingers": [{"code": 11, "seed": 1, "class": "arch", "image": "print.png"}]})",
     "fingers[0]: give either \"image\""},
    {"FingerImageMissing",
     R"({"type": 0, "sex": "1", "nation": "01", "photo": {"portrait": 1},
         "fingers": [{"code": 11, "image": "nobody.png"}]})",
     "fingers[0].image: no such file"},
    {"FingerImageNoPrint",
     R"({"type": 0, "sex": "1", "nation": "01", "photo": {"portrait": 1},
         "fingers": [{"code": 11, "image": "bad.json"}]})",
     "fingers[0].image: cannot read"},
    {"ExpectOfUnknownKey",
     R"({"type": 2, "sex": "1", "photo": {"portrait": 1}, "expect": {"nation": ""}})",
     "expect.nation: unknown key"},
};

// The test framework finds this function through the namespace of its argument, so it must stay
// beside the struct. It makes a failing case print its name rather than the raw bytes of three
// pointers.
void PrintTo(const BadDescription &d, std::ostream *os) {
    *os << d.name;
}

class CardMakerRefuses : public ::testing::TestWithParam<BadDescription> {};

// The same two file names serve all rows, so the cases must run one after another in a directory.
// As bad.card must not exist at the end, one left there by anything else would fail the test too.
TEST_P(CardMakerRefuses, NamingTheMistakeAndWritingNothing) {
    writeText("bad.json", GetParam().json);
    const ToolRun run = cardmaker("bad.json bad.card");
    EXPECT_EQ(run.status, 1);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix: the message must open with the tool and the file at fault.
    EXPECT_EQ(run.output.rfind("cardmaker: bad.json: ", 0), 0u) << run.output;
    EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists("bad.card"));
}

INSTANTIATE_TEST_SUITE_P(Descriptions, CardMakerRefuses, ::testing::ValuesIn(kBadDescriptions),
                         [](const auto &info) { return std::string(info.param.name); });

// Separates the two ways to fail: status 1 for a description that cannot be used, here because it
// does not exist, and status 2 for a wrong number of arguments, where the usage line is printed
// instead.
TEST(CardMaker, ReportsAMissingDescriptionAndBadUsage) {
    ToolRun run = cardmaker("nothing.json out.card");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("cardmaker: nothing.json: cannot read"), std::string::npos)
        << run.output;
    run = cardmaker("only-one-argument.json");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("usage: cardmaker <card.json> <out.card>"), std::string::npos);
}

} // namespace
