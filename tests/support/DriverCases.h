// The module driver's entries against the simulated module, written once for every link: a
// test program instantiates DriverCases with its rig (a pty, a USB device under umockdev),
// and the same table of cases runs through the same fixture over that link.
//
// A rig provides:
//   static constexpr bool kByteStream;   // a serial line (faults shaped in time apply)
//   bool start(std::string &error);      // the module behind port kPort, ports configured
//   moduledriver::sim::SimModule &sim(); // the module's cards, state and faults
// Include this header in one source file of a test program (it defines the cases).
#pragma once

#include "DeckCards.h"
#include "Files.h"
#include "SdtModuleDriver.h"
#include "SimModule.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace readerdesk::test::driver {

using Bytes = std::vector<unsigned char>;
using moduledriver::sim::Fault;
using moduledriver::sim::SimModule;
using readerdesk::test::deckCardPath;
using readerdesk::test::readFile;

constexpr int kPort = 1001;

inline std::string cwd() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// The blocks of one read, in buffers of exactly the sizes the station uses (so an overrun
// is an ASan error, not a silent scribble).
struct Read {
    Bytes text = Bytes(256), photo = Bytes(1024), fingerprint = Bytes(1024);
    int textLength = -1, photoLength = -1, fingerprintLength = -1;
    int operator()(int port = kPort) {
        return SDT_ReadBaseFPMsg(port, text.data(), &textLength, photo.data(), &photoLength,
                                 fingerprint.data(), &fingerprintLength, 1);
    }
};

inline int find(int port = kPort) {
    Bytes manage(4);
    return SDT_StartFindIDCard(port, manage.data(), 1);
}
inline int select(int port = kPort) {
    Bytes manage(8);
    return SDT_SelectIDCard(port, manage.data(), 1);
}

// A whole read of the card on the module, as the station makes it.
inline void expectCardRead(const Bytes &expected, int port = kPort) {
    ASSERT_EQ(find(port), SDTM_FOUND);
    ASSERT_EQ(select(port), SDTM_OK);
    Read read;
    ASSERT_EQ(read(port), SDTM_OK);
    EXPECT_EQ(read.textLength, 256);
    EXPECT_EQ(read.photoLength, 1024);
    ASSERT_EQ(read.fingerprintLength, static_cast<int>(expected.size()) - 1280);
    EXPECT_TRUE(std::equal(read.text.begin(), read.text.end(), expected.begin()));
    EXPECT_TRUE(std::equal(read.photo.begin(), read.photo.end(), expected.begin() + 256));
    EXPECT_TRUE(std::equal(read.fingerprint.begin(),
                           read.fingerprint.begin() + read.fingerprintLength,
                           expected.begin() + 1280));
}

template <typename Rig>
class DriverCases : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(rig.start(error)) << error;
        ASSERT_TRUE(rig.sim().placeCardFile(deckCardPath("resident-two-fingers"), error)) << error;
        card = readFile(deckCardPath("resident-two-fingers"));
        ASSERT_EQ(card.size(), 256u + 1024u + 1024u);
    }
    void TearDown() override { SDT_ClosePort(kPort); }

    Rig rig;
    Bytes card;
};

TYPED_TEST_SUITE_P(DriverCases);

TYPED_TEST_P(DriverCases, ReadsTheCardOncePerPlacementAndEveryOtherEntry) {
    SimModule &module = this->rig.sim();
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    EXPECT_EQ(SDT_OpenPort(kPort), SDTM_OK); // open already
    expectCardRead(this->card);
    EXPECT_EQ(find(), 0x80); // read once per placement
    EXPECT_EQ(select(), 0x81);
    Read again;
    EXPECT_EQ(again(), 0x41);
    EXPECT_EQ(again.textLength, 0);
    EXPECT_EQ(again.fingerprintLength, 0);

    // A card without fingerprints, read without and with them: an empty block, not stale
    // bytes.
    std::string error;
    ASSERT_TRUE(module.placeCardFile(deckCardPath("permit-taiwan"), error)) << error;
    const Bytes permit = readFile(deckCardPath("permit-taiwan"));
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
    ASSERT_TRUE(module.placeCardFile(deckCardPath("permit-taiwan"), error));
    expectCardRead(permit);

    // The files of the ...ToFile reads hold what the buffers would, for the owner only.
    ASSERT_TRUE(module.placeCardFile(deckCardPath("resident-two-fingers"), error));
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
    EXPECT_EQ(joined, this->card);

    char samId[SDTM_SAM_ID_SIZE];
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
    EXPECT_EQ(module.commands(0x11, 0xFF), 2); // a status at each open
    EXPECT_EQ(module.badFrames(), 0);          // every command arrived whole
}

// Every SW3 of the module comes through unchanged, except those that could pass for one of
// the driver's own codes (1..11) and answers whose SW1 SW2 are not 00 00: bad frames.
TYPED_TEST_P(DriverCases, StatusesComeThroughAndNoneCanPassForADriverCode) {
    SimModule &module = this->rig.sim();
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    const int statuses[] = {0x10, 0x11, 0x21, 0x24, 0x31, 0x32, 0x33, 0x40, 0x41, 0x47,
                            0x60, 0x66, 0x80, 0x81, 0x90, 0x91, 0x9F, 1,    5,    11};
    for (int sw3 : statuses) {
        SCOPED_TRACE("SW3 " + std::to_string(sw3));
        const int expected = sw3 <= SDTM_FILE_FAILED ? SDTM_BAD_FRAME : sw3;
        module.addFault(Fault::Sw3, 0x20, 0x01, 1, static_cast<unsigned char>(sw3));
        EXPECT_EQ(find(), expected);
        module.addFault(Fault::Sw3, 0x20, 0x02, 1, static_cast<unsigned char>(sw3));
        EXPECT_EQ(select(), expected);
        module.addFault(Fault::Sw3, 0x30, 0x10, 1, static_cast<unsigned char>(sw3));
        Read read;
        // 0x90 without the blocks is no read: a bad frame, never a card of stale bytes.
        EXPECT_EQ(read(), sw3 == 0x90 ? SDTM_BAD_FRAME : expected);
        EXPECT_EQ(read.fingerprintLength, 0);
    }
    // SW1 SW2 6A 82 with a status that would otherwise mean "card found", and at the open.
    module.addFault(Fault::StatusWord, 0x20, 0x01, 1);
    EXPECT_EQ(find(), SDTM_BAD_FRAME);
    EXPECT_EQ(SDT_ClosePort(kPort), SDTM_OK);
    module.addFault(Fault::StatusWord, 0x11, 0xFF, 1);
    EXPECT_EQ(SDT_OpenPort(kPort), SDTM_BAD_FRAME);
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    expectCardRead(this->card);
}

TYPED_TEST_P(DriverCases, EveryFaultEndsInAResultCodeAndTheNextReadWorks) {
    SimModule &module = this->rig.sim();
    ASSERT_EQ(SDT_OpenPort(kPort), SDTM_OK);
    enum Step { Find, Select, ReadStep };
    struct Case {
        const char *what;
        Fault fault;
        Step step;
        int expected;
        unsigned char sw3 = 0;
        bool streamOnly = false; // a fault shaped in time: a USB transfer has none
    };
    const Case cases[] = {
        {"no card", Fault::NoCard, Find, 0x80},
        {"select fails", Fault::SelectFails, Select, 0x81},
        {"read fails", Fault::ReadFails, ReadStep, 0x41},
        {"module not authorised", Fault::Sw3, Find, 0x66, 0x66},
        {"information check failed", Fault::Sw3, ReadStep, 0x33, 0x33},
        {"bad checksum", Fault::BadChecksum, Find, SDTM_BAD_FRAME},
        {"bad checksum on the read", Fault::BadChecksum, ReadStep, SDTM_BAD_FRAME},
        {"bad length", Fault::BadLength, Select, SDTM_BAD_FRAME},
        {"300-byte text block", Fault::OversizeBlock, ReadStep, SDTM_BAD_FRAME},
        {"answer cut off in the blocks", Fault::Truncated, ReadStep, SDTM_TIMEOUT},
        {"silence", Fault::Silence, Find, SDTM_TIMEOUT},
        {"split", Fault::Split, ReadStep, SDTM_OK, 0, true},
        {"late and split", Fault::Late, Find, SDTM_FOUND, 0, true},
        {"garbage first", Fault::Garbage, ReadStep, SDTM_OK, 0, true},
        {"garbage before a find", Fault::Garbage, Find, SDTM_FOUND, 0, true},
        {"slow bytes", Fault::SlowBytes, ReadStep, SDTM_OK, 0, true},
    };
    const unsigned char command[] = {0x20, 0x20, 0x30};
    const unsigned char para[] = {0x01, 0x02, 0x10};
    for (const Case &c : cases) {
        if (c.streamOnly && !TypeParam::kByteStream)
            continue;
        SCOPED_TRACE(c.what);
        std::string error;
        ASSERT_TRUE(module.placeCardFile(deckCardPath("resident-one-finger"), error)) << error;
        module.addFault(c.fault, command[c.step], para[c.step], 1, c.sw3);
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
        // The port stays usable: nothing of the failed answer is taken for the next one.
        ASSERT_TRUE(module.placeCardFile(deckCardPath("resident-two-fingers"), error)) << error;
        expectCardRead(this->card);
    }
}

REGISTER_TYPED_TEST_SUITE_P(DriverCases, ReadsTheCardOncePerPlacementAndEveryOtherEntry,
                            StatusesComeThroughAndNoneCanPassForADriverCode,
                            EveryFaultEndsInAResultCodeAndTheNextReadWorks);

} // namespace readerdesk::test::driver
