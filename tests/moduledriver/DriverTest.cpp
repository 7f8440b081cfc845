// The driver's entries against the simulated module over a pty: the card calls, every SW3
// passed through, every fault ending in a result code (and the next call working again),
// the unplugged module found again, and one port shared by two threads.
#include "SdtModuleDriver.h"
#include "SimModule.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using moduledriver::sim::Fault;
using moduledriver::sim::SimModule;
using Bytes = std::vector<unsigned char>;

// The first three are listed in the ports file that SetUp writes; kUnknownPort is not. So
// kMissingPort, a listed line whose path does not exist, ends in SDTM_NO_DEVICE, while
// kUnknownPort ends in SDTM_PORT_UNKNOWN.
constexpr int kPort = 1001, kSilentPort = 1002, kMissingPort = 1003, kUnknownPort = 1010;

std::string cwd() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

Bytes readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string deckCard(const char *id) {
    return std::string(MODULEDRIVER_DECK_DIR) + "/" + id + ".card";
}

// The blocks of one read, in buffers of exactly the sizes the station uses (so an overrun
// is an ASan error, not a silent scribble).
struct Read {
    Bytes text = Bytes(256), photo = Bytes(1024), fingerprint = Bytes(1024);
    // The lengths start at -1 so that a test can tell a length the driver set to 0 from one it
    // never wrote.
    int textLength = -1, photoLength = -1, fingerprintLength = -1;
    int operator()(int port = kPort) {
        return SDT_ReadBaseFPMsg(port, text.data(), &textLength, photo.data(), &photoLength,
                                 fingerprint.data(), &fingerprintLength, 1);
    }
};

int find(int port = kPort) {
    Bytes manage(4);
    return SDT_StartFindIDCard(port, manage.data(), 1);
}
int select(int port = kPort) {
    Bytes manage(8);
    return SDT_SelectIDCard(port, manage.data(), 1);
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each case runs in its own process and working directory: the driver reads this
        // ports file at its first call.
        const std::string dir = cwd();
        std::ofstream ports(dir + "/ports");
        ports << "# the test's module, a silent one, and a line that is not there\n"
              << kPort << " " << module.linkPath() << "\n"
              << kSilentPort << " " << silent.linkPath() << "  9600\n"
              << kMissingPort << " " << dir << "/no-such-tty\n";
        ports.close();
        setenv("READERDESK_PORTS_FILE", (dir + "/ports").c_str(), 1);
        std::string error;
        ASSERT_TRUE(module.start(error)) << error;
        ASSERT_TRUE(silent.start(error)) << error;
        silent.addFault(Fault::Silence);
        ASSERT_TRUE(module.placeCardFile(deckCard("resident-two-fingers"), error)) << error;
        card = readFile(deckCard("resident-two-fingers"));
        // The later comparisons cut this file at fixed offsets: text at 0, photo at 256,
        // fingerprints at 1280, 2304 bytes in all. The check also catches a file that could not be
        // opened, which readFile returns as empty.
        ASSERT_EQ(card.size(), 256u + 1024u + 1024u);
    }

    // A whole read of the card on the module, as the station makes it.
    void expectCardRead(const Bytes &expected) {
        // Needs a card that was placed and not yet read, because the module gives a card up once
        // per placement. A failing ASSERT ends only this helper, not the test that called it.
        ASSERT_EQ(find(), SDTM_FOUND);
        ASSERT_EQ(select(), SDTM_OK);
        Read read;
        ASSERT_EQ(read(), SDTM_OK);
        EXPECT_EQ(read.textLength, 256);
        EXPECT_EQ(read.photoLength, 1024);
        // The fingerprint length follows from the file: 2304 - 1280 gives 1024 for the two-finger
        // card, and a card file of 1280 bytes gives 0, which makes the last comparison below an
        // empty range.
        ASSERT_EQ(read.fingerprintLength, static_cast<int>(expected.size()) - 1280);
        EXPECT_TRUE(std::equal(read.text.begin(), read.text.end(), expected.begin()));
        EXPECT_TRUE(std::equal(read.photo.begin(), read.photo.end(), expected.begin() + 256));
        EXPECT_TRUE(std::equal(read.fingerprint.begin(),
                               read.fingerprint.begin() + read.fingerprintLength,
                               expected.begin() + 1280));
    }

    SimModule module{cwd() + "/module"};
    SimModule silent{cwd() + "/silent"};
    Bytes card;
};

TEST_F(DriverTest, ReadsTheCardOncePerPlacementAndEveryOtherEntry) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    EXPECT_EQ(SDT_OpenPort(kPort), SDTM_OK); // open already
    expectCardRead(card);
    // 0x80 is also what find returns with no card on the module, so a card already read looks
    // absent until it is placed again.
    EXPECT_EQ(find(), 0x80); // read once per placement
    EXPECT_EQ(select(), 0x81);
    Read again;
    EXPECT_EQ(again(), 0x41);
    EXPECT_EQ(again.textLength, 0);
    EXPECT_EQ(again.fingerprintLength, 0);

    // A card without fingerprints, read without and with them.
    std::string error;
    ASSERT_TRUE(module.placeCardFile(deckCard("permit-taiwan"), error)) << error;
    const Bytes permit = readFile(deckCard("permit-taiwan"));
    ASSERT_EQ(find(), SDTM_FOUND);
    ASSERT_EQ(select(), SDTM_OK);
    Bytes text(256), photo(1024);
    int textLength = 0, photoLength = 0;
    ASSERT_EQ(SDT_ReadBaseMsg(kPort, text.data(), &textLength, photo.data(), &photoLength, 1),
              SDTM_OK);
    EXPECT_TRUE(std::equal(text.begin(), text.end(), permit.begin()));
    EXPECT_EQ(photoLength, 1024);
    module.liftCard();
    EXPECT_EQ(find(), 0x80);
    ASSERT_TRUE(module.placeCardFile(deckCard("permit-taiwan"), error));
    expectCardRead(permit);

    // The files of the ...ToFile reads hold what the buffers would.
    ASSERT_TRUE(module.placeCardFile(deckCard("resident-two-fingers"), error));
    ASSERT_EQ(find(), SDTM_FOUND);
    ASSERT_EQ(select(), SDTM_OK);
    int tl = 0, pl = 0, fl = 0;
    ASSERT_EQ(SDT_ReadBaseFPMsgToFile(kPort, "t.bin", &tl, "p.bin", &pl, "f.bin", &fl, 1), SDTM_OK);
    EXPECT_EQ(fl, 1024);
    Bytes joined = readFile("t.bin");
    for (const char *f : {"p.bin", "f.bin"}) {
        const Bytes part = readFile(f);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, card);

    char samId[64];
    EXPECT_EQ(SDT_GetSAMIDToStr(kPort, samId, 1), SDTM_OK);
    EXPECT_STREQ(samId, "05.01-00012345-0123456789-0987654321");
    unsigned char message[70];
    int messageLength = -1;
    EXPECT_EQ(SDT_ReadNewAppMsg(kPort, message, &messageLength, 1), 0x41); // none selected
    EXPECT_EQ(messageLength, 0);
    EXPECT_EQ(SDT_ResetSAM(kPort, 1), SDTM_OK);

    EXPECT_EQ(SDT_ClosePort(kPort), SDTM_OK);
    EXPECT_EQ(find(), SDTM_PORT_NOT_OPEN);
    EXPECT_EQ(SDT_ClosePort(kPort), SDTM_PORT_NOT_OPEN);
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    // SDT_OpenPort succeeded three times, yet only two statuses were sent: the call on the port
    // already open sent none, and the open after the close sent the second.
    EXPECT_EQ(module.commands(0x11, 0xFF), 2); // a status at each open
}

TEST_F(DriverTest, PortsThatDoNotOpen) {
    EXPECT_EQ(find(), SDTM_PORT_NOT_OPEN);
    EXPECT_EQ(SDT_OpenPort(kUnknownPort), SDTM_PORT_UNKNOWN);
    EXPECT_EQ(find(kUnknownPort), SDTM_PORT_UNKNOWN);
    EXPECT_EQ(SDT_OpenPort(kMissingPort), SDTM_NO_DEVICE);
    EXPECT_EQ(SDT_OpenPort(kSilentPort), SDTM_TIMEOUT);
    // One status command and no more: the open gives up after the first timeout rather than asking
    // again.
    EXPECT_EQ(silent.commands(0x11, 0xFF), 1);
    EXPECT_EQ(find(kSilentPort), SDTM_PORT_NOT_OPEN);
    // A module that answers its status with a failure is not open either.
    module.addFault(Fault::Sw3, 0x11, 0xFF, 1, 0x60);
    // The module's SW3 becomes the result of the open. The fault was armed for one command, so the
    // next open gets a normal status and succeeds.
    EXPECT_EQ(SDT_OpenPort(kPort), 0x60);
    EXPECT_EQ(find(), SDTM_PORT_NOT_OPEN);
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);

    Read read;
    EXPECT_EQ(SDT_ReadBaseFPMsg(kPort, nullptr, &read.textLength, read.photo.data(),
                                &read.photoLength, read.fingerprint.data(), &read.fingerprintLength,
                                1),
              SDTM_BAD_ARGUMENT);
    EXPECT_EQ(SDT_ReadBaseFPMsg(kPort, read.text.data(), &read.textLength, read.photo.data(),
                                &read.photoLength, nullptr, &read.fingerprintLength, 1),
              SDTM_BAD_ARGUMENT);
    EXPECT_EQ(SDT_GetSAMIDToStr(kPort, nullptr, 1), SDTM_BAD_ARGUMENT);
}

TEST_F(DriverTest, EveryStatusOfTheModuleComesThroughUnchanged) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    const int statuses[] = {0x10, 0x11, 0x21, 0x24, 0x31, 0x32, 0x33, 0x40, 0x41,
                            0x47, 0x60, 0x66, 0x80, 0x81, 0x90, 0x91, 0x9F};
    for (int sw3 : statuses) {
        SCOPED_TRACE("SW3 " + std::to_string(sw3));
        // Each fault is armed for one answer to one command, so the call right after it spends it
        // and the next step starts clean.
        module.addFault(Fault::Sw3, 0x20, 0x01, 1, static_cast<unsigned char>(sw3));
        EXPECT_EQ(find(), sw3);
        module.addFault(Fault::Sw3, 0x20, 0x02, 1, static_cast<unsigned char>(sw3));
        EXPECT_EQ(select(), sw3);
        module.addFault(Fault::Sw3, 0x30, 0x10, 1, static_cast<unsigned char>(sw3));
        Read read;
        // 0x90 without the blocks is no read: a bad frame, never a card of stale bytes.
        EXPECT_EQ(read(), sw3 == 0x90 ? SDTM_BAD_FRAME : sw3);
        EXPECT_EQ(read.fingerprintLength, 0);
    }
    // The card is still the one SetUp placed. That it can be read now shows that the failed reads
    // did not use up its placement.
    expectCardRead(card);
}

TEST_F(DriverTest, EveryFaultEndsInAResultCodeAndTheNextReadWorks) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    // The enumerators index the two arrays below, so their order has to match: Find is 0 and gives
    // 0x20 0x01, Select is 1 and gives 0x20 0x02, ReadStep is 2 and gives 0x30 0x10.
    enum Step { Find, Select, ReadStep };
    struct Case {
        const char *what;
        Fault fault;
        Step step;
        int expected;
    };
    // expected is the result of the step the fault hits. A frame with wrong content ends in
    // SDTM_BAD_FRAME, one that never completes in SDTM_TIMEOUT, and faults that only delay, split
    // or precede a good answer do not show in the result.
    const Case cases[] = {
        {"no card", Fault::NoCard, Find, 0x80},
        {"select fails", Fault::SelectFails, Select, 0x81},
        {"read fails", Fault::ReadFails, ReadStep, 0x41},
        {"bad checksum", Fault::BadChecksum, Find, SDTM_BAD_FRAME},
        {"bad checksum on the read", Fault::BadChecksum, ReadStep, SDTM_BAD_FRAME},
        {"bad length", Fault::BadLength, Select, SDTM_BAD_FRAME},
        {"300-byte text block", Fault::OversizeBlock, ReadStep, SDTM_BAD_FRAME},
        {"truncated", Fault::Truncated, ReadStep, SDTM_TIMEOUT},
        {"silence", Fault::Silence, Find, SDTM_TIMEOUT},
        {"split", Fault::Split, ReadStep, SDTM_OK},
        {"garbage first", Fault::Garbage, ReadStep, SDTM_OK},
        {"garbage before a find", Fault::Garbage, Find, SDTM_FOUND},
        {"slow bytes", Fault::SlowBytes, ReadStep, SDTM_OK},
    };
    const unsigned char para[] = {0x01, 0x02, 0x10};
    const unsigned char command[] = {0x20, 0x20, 0x30};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        ASSERT_TRUE(module.placeCardFile(deckCard("resident-one-finger"), error));
        // Armed before find runs but bound to the command of its own step, so the calls ahead of
        // that step still succeed.
        module.addFault(c.fault, command[c.step], para[c.step], 1);
        int result = find();
        if (c.step != Find) {
            ASSERT_EQ(result, SDTM_FOUND);
            result = select();
        }
        Read read;
        if (c.step == ReadStep) {
            ASSERT_EQ(result, SDTM_OK);
            result = read();
        }
        EXPECT_EQ(result, c.expected);
        if (c.step == ReadStep && c.expected != SDTM_OK) {
            EXPECT_EQ(read.textLength, 0);
            EXPECT_EQ(read.photoLength, 0);
            EXPECT_EQ(read.fingerprintLength, 0);
        }
        // The port is still usable: the card placed again is read whole.
        ASSERT_TRUE(module.placeCardFile(deckCard("resident-two-fingers"), error));
        expectCardRead(card);
    }
}

TEST_F(DriverTest, AModuleUnpluggedMidReadIsFoundAgainWithoutReopening) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    ASSERT_EQ(find(), SDTM_FOUND);
    ASSERT_EQ(select(), SDTM_OK);
    module.addFault(Fault::SlowBytes, 0x30, 0x10, 1);
    Read read;
    auto reading = std::async(std::launch::async, [&] { return read(); });
    // Unplugged while the answer dribbles in.
    while (module.bytesSent() < 200)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The full answer is 2321 bytes: 5 of preamble, 2 of length, 3 of status, 6 of block lengths,
    // 2304 of card and 1 of checksum. Just past 200 sent, most of it is still to come, so the line
    // is cut inside the frame.
    module.unplug();
    // get() waits for the reading thread to finish, so read may be looked at only after this line.
    // Losing the line during a call gives SDTM_GONE; a later call that finds no device gives
    // SDTM_NO_DEVICE.
    EXPECT_EQ(reading.get(), SDTM_GONE);
    EXPECT_EQ(read.textLength, 0);
    EXPECT_EQ(find(), SDTM_NO_DEVICE); // still unplugged: the path is gone

    std::string error;
    ASSERT_TRUE(module.replug(error)) << error;
    ASSERT_TRUE(module.placeCardFile(deckCard("permit-hong-kong"), error)) << error;
    expectCardRead(readFile(deckCard("permit-hong-kong")));
    EXPECT_EQ(module.commands(0x11, 0xFF), 1); // found again without a new open
}

TEST_F(DriverTest, OnePortSharedByTwoThreadsKeepsItsFramesWhole) {
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    module.liftCard();
    // Counts the finds that do not return 0x80, the answer with the card lifted. The comparison
    // adds 1 for each mismatch, so 0 means that all 100 were right.
    auto poll = [] {
        int wrong = 0;
        for (int i = 0; i < 100; ++i)
            wrong += find() != 0x80;
        return wrong;
    };
    // launch::async forces a second thread; with the default policy the poll could be deferred
    // until get(), and the two would never overlap.
    auto other = std::async(std::launch::async, poll);
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(other.get(), 0);
    // The module's side of the check: bytes of two commands mixed on the line would reach it as
    // broken frames.
    EXPECT_EQ(module.badFrames(), 0);
}

} // namespace
