#include "Deadline.h"
#include "Emulation.h"
#include "Files.h"
#include "VirtualAlgorithm.h"
#include "VirtualReader.h"
#include "VirtualScanner.h"
#include "WorkDirListener.h"

#include <fpr.h>
#include <livescan.h>
#include <sdtapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using readerdesk::test::readTextFile;
constexpr int kPort = VREADER_DEFAULT_PORT;
// The holder of the test card: fpsim finger 4244 of class 4244 % 5 = whorl, which is also
// the finger vscanner_render_finger(4244) draws.
constexpr unsigned kHolderSeed = 4244;

struct Outcome {
    int status = -1;
    std::string output; // stdout and stderr
};

Outcome vdev(const std::string &args) {
    Outcome run;
    // A vdev that waits for ever (on a FIFO, say) ends after a minute and fails its test.
    const auto limit = readerdesk::test::scaled(std::chrono::seconds(60));
    FILE *pipe = popen(("timeout " + std::to_string(limit.count() / 1000) + " " +
                        readerdesk::test::programCommand(VDEV_PROGRAM) + " " + args + " 2>&1")
                           .c_str(),
                       "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void writeFile(const std::string &path, const void *data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}

Bytes capture() {
    Bytes image(VSCANNER_IMAGE_SIZE, 0xF0);
    LIVESCAN_BeginCapture(0);
    LIVESCAN_GetFPRawData(0, image.data());
    LIVESCAN_EndCapture(0);
    return image;
}

int quality(const Bytes &image) {
    unsigned char q = 0;
    EXPECT_EQ(FP_GetQualityScore(image.data(), &q), 1);
    return q;
}

float similarity(const Bytes &image, const unsigned char *templ) {
    float score = -1;
    EXPECT_EQ(FP_ImageMatch(image.data(), templ, &score), 1);
    return score;
}

// This process plays the station: its reader and scanner follow a state directory in the
// working directory, and vdev finds a deck of two cards there.
class Vdev : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = readerdesk::test::workDir();
        m_state = m_dir + "/state";
        ASSERT_EQ(mkdir(m_state.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((m_dir + "/deck").c_str(), 0700), 0);
        setenv("READERDESK_VDEV_DIR", m_state.c_str(), 1);
        setenv("READERDESK_DECK_DIR", (m_dir + "/deck").c_str(), 1);
        vreader_attach_state_dir(m_state.c_str());
        vscanner_attach_state_dir(m_state.c_str());
        ASSERT_EQ(FP_Begin(), 1);

        // A resident card whose holder enrolled finger 11, and one without fingerprints.
        Bytes enrolled(VSCANNER_IMAGE_SIZE);
        ASSERT_EQ(vscanner_render_finger(kHolderSeed, 100, enrolled.data()), 0);
        m_template.assign(512, 0);
        ASSERT_EQ(FP_FeatureExtract(0, 11, enrolled.data(), m_template.data()), 1);
        Bytes card(256 + 1024 + 1024, 0);
        std::fill(card.begin(), card.begin() + 256 + 1024, 0x11);
        std::copy(m_template.begin(), m_template.end(), card.begin() + 256 + 1024);
        writeFile(m_dir + "/deck/holder.card", card.data(), card.size());
        writeFile(m_dir + "/deck/holder.json", holderJson().data(), holderJson().size());
        Bytes plain(256 + 1024, 0x22);
        writeFile(m_dir + "/deck/plain.card", plain.data(), plain.size());
    }

    // find, select and read; the read's result, or the failing step's.
    static int read(Bytes &text) {
        unsigned char find[4] = {}, select[8] = {};
        int r = SDT_StartFindIDCard(kPort, find, 1);
        if (r != SDT_FOUND)
            return r;
        r = SDT_SelectIDCard(kPort, select, 1);
        if (r != SDT_OK)
            return r;
        text.assign(256, 0);
        Bytes photo(1024), fp(1024);
        int textLength = 0, photoLength = 0, fpLength = 0;
        return SDT_ReadBaseFPMsg(kPort, text.data(), &textLength, photo.data(), &photoLength,
                                 fp.data(), &fpLength, 1);
    }

    // Qualities of `count` captures of what lies on the scanner.
    static std::vector<int> qualities(int count, Bytes *last = nullptr) {
        std::vector<int> q;
        for (int i = 0; i < count; ++i) {
            Bytes image = capture();
            q.push_back(quality(image));
            if (last)
                *last = image;
        }
        return q;
    }

    // The holder card's description; `finger` replaces its finger's seed and class.
    static std::string holderJson(const std::string &finger = "\"seed\": " +
                                                              std::to_string(kHolderSeed) +
                                                              ", \"class\": \"whorl\"") {
        return "{\"id\": \"holder\", \"type\": 0, \"fields\": {\"name\": \"测试\"}, "
               "\"sex\": \"1\", \"nation\": \"01\", \"photo\": {\"portrait\": 0}, "
               "\"fingers\": [{\"code\": 11, " +
               finger + "}]}";
    }

    std::string m_dir, m_state;
    Bytes m_template;
};

TEST_F(Vdev, PlacedCardIsFoundOncePerPlacementAndTheStationIsMarked) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    EXPECT_EQ(std::atoi(readTextFile(m_state + "/reader/station").c_str()), getpid());

    Outcome placed = vdev("card place holder");
    ASSERT_EQ(placed.status, 0) << placed.output;
    Bytes text;
    ASSERT_EQ(read(text), SDT_OK);
    EXPECT_EQ(text, Bytes(256, 0x11));
    EXPECT_EQ(read(text), SDT_NO_CARD); // read once per placement
    EXPECT_NE(vdev("status").output.find("read by the station"), std::string::npos);

    ASSERT_EQ(vdev("card place " + m_dir + "/deck/plain.card").status, 0);
    ASSERT_EQ(read(text), SDT_OK);
    EXPECT_EQ(text, Bytes(256, 0x22));
    ASSERT_EQ(vdev("card place plain").status, 0); // the same card placed again
    EXPECT_EQ(read(text), SDT_OK);
    ASSERT_EQ(vdev("card place plain").status, 0);
    ASSERT_EQ(vdev("card lift").status, 0); // lifted before the station looked
    EXPECT_EQ(read(text), SDT_NO_CARD);

    ASSERT_EQ(SDT_ClosePort(kPort), SDT_OK);
    EXPECT_NE(access((m_state + "/reader/station").c_str(), F_OK), 0);
    Outcome closed = vdev("card place holder");
    EXPECT_EQ(closed.status, 1);
    EXPECT_NE(closed.output.find("no station is running"), std::string::npos) << closed.output;
}

TEST_F(Vdev, HolderFingerSettlesAndMatchesTheCardAnotherDoesNot) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    ASSERT_EQ(LIVESCAN_Init(), 1);
    ASSERT_EQ(vdev("card place holder").status, 0);
    Outcome holder = vdev("finger place holder 1");
    ASSERT_EQ(holder.status, 0) << holder.output;
    EXPECT_NE(holder.output.find("右手拇指"), std::string::npos) << holder.output;

    Bytes settled;
    const std::vector<int> q = qualities(VSCANNER_SETTLE_CAPTURES + 3, &settled);
    EXPECT_GT(q.front(), 20); // a touch
    EXPECT_LT(q.front(), 54); // not yet pressed down
    for (size_t i = VSCANNER_SETTLE_CAPTURES - 1; i < q.size(); ++i)
        EXPECT_GE(q[i], 54) << "capture " << i + 1;
    EXPECT_GT(similarity(settled, m_template.data()), 0.68f);
    EXPECT_NE(vdev("status").output.find(std::to_string(q.size()) + " captures"),
              std::string::npos);

    ASSERT_EQ(vdev("finger place other 3").status, 0);
    qualities(VSCANNER_SETTLE_CAPTURES, &settled);
    EXPECT_GE(quality(settled), 54);
    EXPECT_LT(similarity(settled, m_template.data()), 0.68f);

    ASSERT_EQ(vdev("finger lift").status, 0);
    EXPECT_LE(qualities(1).front(), 20);
    ASSERT_EQ(LIVESCAN_Close(), 1);
    EXPECT_NE(access((m_state + "/scanner/station").c_str(), F_OK), 0);
}

TEST_F(Vdev, ImageFileIsPressedOnLikeAFinger) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    ASSERT_EQ(LIVESCAN_Init(), 1);
    Bytes image(VSCANNER_IMAGE_SIZE);
    ASSERT_EQ(vscanner_render_finger(kHolderSeed, 100, image.data()), 0);
    // A print as a real sensor gives it: larger than the station's frame, finger centred.
    constexpr int kWidth = 388, kHeight = 374;
    std::string pgm = "P5\n388 374\n255\n";
    std::string pixels(std::size_t(kWidth) * kHeight, char(VSCANNER_PLATEN_GREY));
    for (int y = 0; y < VSCANNER_HEIGHT; ++y)
        std::copy_n(image.begin() + y * VSCANNER_WIDTH, VSCANNER_WIDTH,
                    pixels.begin() + (y + 7) * kWidth + 66);
    pgm += pixels;
    writeFile(m_dir + "/finger.pgm", pgm.data(), pgm.size());
    Outcome placed = vdev("finger place image " + m_dir + "/finger.pgm");
    ASSERT_EQ(placed.status, 0) << placed.output;

    Bytes last;
    const std::vector<int> q = qualities(VSCANNER_SETTLE_CAPTURES + 1, &last);
    EXPECT_LT(q.front(), q.back());
    EXPECT_GE(q.back(), 54);
    EXPECT_GT(similarity(last, m_template.data()), 0.68f);
}

TEST_F(Vdev, ControlsOfTheProcessTakeOverFromTheStateDirectory) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    ASSERT_EQ(LIVESCAN_Init(), 1);
    Bytes text(256, 0x33), photo(1024, 0);
    ASSERT_EQ(vreader_place_card(text.data(), photo.data(), nullptr, 0), 0);
    vscanner_lift_finger();
    EXPECT_NE(access((m_state + "/reader/station").c_str(), F_OK), 0); // no longer followed

    ASSERT_EQ(vdev("card place holder").status != 0, true); // no station any more
    std::string placement = "generation=99\ncard=x\n";
    writeFile(m_state + "/reader/card", Bytes(1280, 0x44).data(), 1280);
    writeFile(m_state + "/reader/placement", placement.data(), placement.size());
    Bytes got;
    ASSERT_EQ(read(got), SDT_OK);
    EXPECT_EQ(got, text); // the process's own card

    vreader_attach_state_dir(m_state.c_str());
    ASSERT_EQ(read(got), SDT_OK);
    EXPECT_EQ(got, Bytes(256, 0x44)); // the directory's card, once attached again
}

// An unknown card, a missing or unsafe state directory, no station: each says what is wrong.
TEST_F(Vdev, ErrorsSayWhatIsWrong) {
    struct Case {
        const char *args;
        const char *env; // READERDESK_VDEV_DIR, relative to the working directory
        const char *expected;
    };
    ASSERT_EQ(mkdir((m_dir + "/open").c_str(), 0700), 0);
    ASSERT_EQ(chmod((m_dir + "/open").c_str(), 0777), 0);
    const Case cases[] = {
        {"card place nosuch", "state", "unknown card 'nosuch'. The deck"},
        {"card place nosuch", "state", "\n  holder\n  plain"},
        {"card place ", "state", "usage:"},
        {"card place holder", "missing", "does not exist: no station has been started"},
        {"finger lift", "missing", "does not exist"},
        {"card place holder", "open", "refused: others may write into it"},
        {"card place holder", "state", "no station is running"},
        {"finger place holder 1", "state", "no station is running"},
        {"status", "state", "station:         none running"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        setenv("READERDESK_VDEV_DIR", (m_dir + "/" + c.env).c_str(), 1);
        Outcome run = vdev(c.args);
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
        EXPECT_EQ(run.status, std::string(c.args) == "status"        ? 0
                              : std::string(c.args) == "card place " ? 2
                                                                     : 1);
    }

    // With a station: a finger of the holder needs a card with a description on the reader.
    setenv("READERDESK_VDEV_DIR", m_state.c_str(), 1);
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    ASSERT_EQ(LIVESCAN_Init(), 1);
    EXPECT_NE(vdev("finger place holder 1").output.find("no card on the reader"),
              std::string::npos);
    ASSERT_EQ(vdev("card place plain").status, 0);
    EXPECT_NE(vdev("finger place holder 1").output.find("no description beside it"),
              std::string::npos);
    ASSERT_EQ(vdev("card place holder").status, 0);
    EXPECT_NE(vdev("finger place holder 2").output.find("has 1 finger(s)"), std::string::npos);
    EXPECT_NE(vdev("finger place image " + m_dir + "/none.png").output.find("cannot read"),
              std::string::npos);
    const std::string huge = "P5\n30000 30000\n255\n" + std::string(1024, '\x80');
    writeFile(m_dir + "/huge.pgm", huge.data(), huge.size());
    EXPECT_NE(vdev("finger place image " + m_dir + "/huge.pgm").output.find("too large"),
              std::string::npos);
    EXPECT_NE(vdev("finger place image " + m_dir).output.find("not a regular file"),
              std::string::npos);
}

// A description is taken only as the card maker would take it: vdev writes nothing of one
// it would refuse into the files the stand-ins read.
TEST_F(Vdev, DescriptionsAreCheckedByTheCardMakersRules) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    ASSERT_EQ(LIVESCAN_Init(), 1);
    struct Case {
        const char *what;
        std::string finger;
        const char *expected;
    };
    const Case cases[] = {
        {"seed beyond any integer", "\"seed\": 1e30, \"class\": \"whorl\"", "seed"},
        {"negative seed", "\"seed\": -1, \"class\": \"whorl\"", "seed"},
        {"class with a line of its own",
         "\"seed\": 7, \"class\": \"whorl\\nimage=" + m_dir + "/finger.pgm\"", "class"},
        {"no class", "\"seed\": 7", "class"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string json = holderJson(c.finger);
        writeFile(m_dir + "/deck/holder.json", json.data(), json.size());
        const Outcome placed = vdev("card place holder");
        EXPECT_EQ(placed.status, 1) << placed.output;
        EXPECT_NE(placed.output.find(c.expected), std::string::npos) << placed.output;
        const Outcome finger = vdev("finger place holder 1");
        EXPECT_NE(finger.status, 0) << finger.output;
        const std::string written = readTextFile(m_state + "/scanner/finger");
        EXPECT_EQ(written.find("image="), std::string::npos) << written;
        EXPECT_EQ(written.find("seed="), std::string::npos) << written;
    }
}

// Deck and state files are read only when they are regular files, and never past a limit:
// a FIFO or a device in their place is refused at once.
TEST_F(Vdev, OnlyRegularFilesOfBoundedSizeAreRead) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    ASSERT_EQ(unlink((m_dir + "/deck/holder.json").c_str()), 0);
    ASSERT_EQ(mkfifo((m_dir + "/deck/holder.json").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (m_dir + "/deck/zero.card").c_str()), 0);
    const std::string big(300000, '{');
    writeFile(m_dir + "/deck/plain.json", big.data(), big.size());
    // A FIFO would hold vdev for ever: it runs under a time limit here.
    const Outcome fifo = vdev("card place holder");
    EXPECT_EQ(fifo.status, 1) << fifo.output;
    EXPECT_NE(fifo.output.find("cannot read"), std::string::npos) << fifo.output;
    const Outcome zero = vdev("card place zero");
    EXPECT_EQ(zero.status, 1) << zero.output;
    const Outcome large = vdev("card place plain");
    EXPECT_EQ(large.status, 1) << large.output;
    EXPECT_NE(large.output.find("cannot read"), std::string::npos) << large.output;

    // The reader's placement file a FIFO: a look for a card answers at once.
    const std::string placement = m_state + "/reader/placement";
    unlink(placement.c_str());
    ASSERT_EQ(mkfifo(placement.c_str(), 0600), 0);
    std::atomic<int> found{INT_MIN};
    std::thread looking([&] {
        unsigned char find[4] = {};
        found = SDT_StartFindIDCard(kPort, find, 1);
    });
    const auto deadline =
        std::chrono::steady_clock::now() + readerdesk::test::scaled(std::chrono::seconds(20));
    while (found == INT_MIN && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool answered = found != INT_MIN;
    readerdesk::test::Deadline letGo(std::chrono::seconds(10),
                                     "the look stuck on a FIFO to let go");
    while (found == INT_MIN) { // let a look stuck on the FIFO go, so that the test can end
        letGo.endProgramIfPassed();
        close(open(placement.c_str(), O_WRONLY | O_NONBLOCK));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    looking.join();
    EXPECT_TRUE(answered) << "the reader waited on a FIFO";
    EXPECT_EQ(found, SDT_NO_CARD);
    unlink(placement.c_str());

    // The scanner's finger file pointing at a device: no finger, no endless read.
    ASSERT_EQ(LIVESCAN_Init(), 1);
    const std::string finger = "generation=5\nimage=/dev/zero\n";
    writeFile(m_state + "/scanner/finger", finger.data(), finger.size());
    EXPECT_LE(qualities(1).front(), 20);
}

// Every finger of every card in the deck, placed by vdev as its holder's, passes against the
// card's template; another person's finger fails against each.
TEST_F(Vdev, EveryHolderOfTheDeckPassesAndAnotherPersonFails) {
    setenv("READERDESK_DECK_DIR", DECK_DIR, 1);
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    ASSERT_EQ(LIVESCAN_Init(), 1);
    const std::string ids = vdev("card place no-such-card").output;
    int fingers = 0;
    for (size_t at = ids.find("\n  "); at != std::string::npos; at = ids.find("\n  ", at + 1)) {
        const std::string id = ids.substr(at + 3, ids.find('\n', at + 3) - at - 3);
        SCOPED_TRACE(id);
        ASSERT_EQ(vdev("card place " + id).status, 0);
        Bytes text, block(1024, 0);
        unsigned char find[4] = {}, select[8] = {};
        ASSERT_EQ(SDT_StartFindIDCard(kPort, find, 1), SDT_FOUND);
        ASSERT_EQ(SDT_SelectIDCard(kPort, select, 1), SDT_OK);
        Bytes photo(1024);
        text.resize(256);
        int textLength = 0, photoLength = 0, fpLength = 0;
        ASSERT_EQ(SDT_ReadBaseFPMsg(kPort, text.data(), &textLength, photo.data(), &photoLength,
                                    block.data(), &fpLength, 1),
                  SDT_OK);
        for (int n = 1; n * 512 <= fpLength; ++n) {
            SCOPED_TRACE(n);
            ++fingers;
            const unsigned char *templ = block.data() + (n - 1) * 512;
            Bytes settled;
            ASSERT_EQ(vdev("finger place holder " + std::to_string(n)).status, 0);
            qualities(VSCANNER_SETTLE_CAPTURES, &settled);
            EXPECT_GT(similarity(settled, templ), 0.68f);
            ASSERT_EQ(vdev("finger place other " + std::to_string(fingers)).status, 0);
            qualities(VSCANNER_SETTLE_CAPTURES, &settled);
            EXPECT_LT(similarity(settled, templ), 0.68f);
        }
    }
    EXPECT_GE(fingers, 7); // the deck holds ten fingers on seven cards
}

// The stand-ins find the state directory through the environment by themselves.
TEST(VdevEnvironment, StandInsFollowTheDirectoryTheEnvironmentNames) {
    const std::string state = readerdesk::test::workDir() + "/state";
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    setenv("READERDESK_VDEV_DIR", state.c_str(), 1); // before the first call of the stand-ins
    ASSERT_EQ(SDT_OpenPort(kPort), SDT_OK);
    ASSERT_EQ(LIVESCAN_Init(), 1);
    EXPECT_EQ(std::atoi(readTextFile(state + "/reader/station").c_str()), getpid());
    EXPECT_EQ(std::atoi(readTextFile(state + "/scanner/station").c_str()), getpid());
    const std::string finger = "generation=1\nseed=7\nclass=arch\n";
    writeFile(state + "/scanner/finger", finger.data(), finger.size());
    Bytes image;
    for (int i = 0; i < VSCANNER_SETTLE_CAPTURES; ++i)
        image = capture();
    EXPECT_LT(*std::min_element(image.begin(), image.end()), 100); // ridges, not the platen
}

} // namespace
