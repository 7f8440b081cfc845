// The frame codec and receiver without any I/O: the byte streams a module (or a broken
// line) can produce, in pieces of every size.
#include "Frame.h"
#include "PortTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace {

using namespace moduledriver;
using Bytes = std::vector<std::uint8_t>;
using Event = FrameReceiver::Event;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Every event of the receiver on `stream` fed in pieces of `piece` bytes, with the body
// of each frame.
struct Outcome {
    std::vector<Event> events;
    std::vector<Bytes> bodies;
};
Outcome receive(const Bytes &stream, std::size_t piece) {
    FrameReceiver receiver(kAnswerLengthMin, kAnswerLengthMax);
    Outcome out;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const std::size_t n = std::min(piece, stream.size() - at);
        std::size_t offset = 0;
        // feed may stop at an event before the piece is used up, so the rest is handed in again.
        // The loop relies on feed making progress: None with nothing used would repeat forever.
        while (offset < n) {
            std::size_t used = 0;
            const Event e = receiver.feed(stream.data() + at + offset, n - offset, used);
            EXPECT_LE(used, n - offset);
            offset += used;
            if (e == Event::None)
                continue;
            out.events.push_back(e);
            if (e == Event::Frame)
                out.bodies.push_back(receiver.body());
        }
    }
    return out;
}

TEST(Frame, CommandsAreEncodedWithLengthAndChecksum) {
    // Status: len 00 03, CMD 11, Para FF, CHK = 00^03^11^FF.
    EXPECT_EQ(encodeCommand(cmd::kStatus),
              (Bytes{0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x11, 0xFF, 0xED}));
    EXPECT_EQ(encodeCommand(cmd::kReadBaseFingerprint),
              (Bytes{0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x30, 0x10, 0x23}));
    // An answer's length counts three status bytes, the data and the checksum: 3 + 4 + 1 = 8. The
    // checksum is 08^9F = 97, since the other bytes it covers are zero.
    const Bytes answer = encodeAnswer(sw3::kCardFound, Bytes(4, 0).data(), 4);
    EXPECT_EQ(answer, (Bytes{0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x08, 0x00, 0x00, 0x9F, 0, 0, 0, 0,
                             0x97}));
}

TEST(Frame, ReceiverCases) {
    const Bytes found = encodeAnswer(sw3::kCardFound, Bytes(4, 0).data(), 4);
    const Bytes ok = encodeAnswer(sw3::kSuccess);
    Bytes badChecksum = ok;
    badChecksum.back() ^= 1;
    Bytes badLengthByte = ok; // the length byte changed: the checksum no longer fits
    // Byte 6 is the low length byte, after five bytes of preamble and the high one. The frame then
    // swallows the first AA of the next answer, which leaves that answer two AAs and no preamble,
    // so it is lost too. This is why the case sends two good answers and expects one.
    badLengthByte[6] = 0x05;
    // The checksum is right for these bytes (00^03^00^00 = 03), so only the length of 3 can be
    // refused; the shortest answer has 4, three status bytes and a checksum.
    const Bytes tooShort = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x00, 0x00, 0x03};
    // 0x090B is 2315, one more than an answer with a full card needs: 3 status bytes, 6 of block
    // lengths, 2304 of blocks and 1 of checksum make 2314.
    const Bytes tooLong = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x09, 0x0B, 0x00};
    const Bytes oneMore = {0xAA,
                           0xAA,
                           0xAA,
                           0x96,
                           0x69,
                           static_cast<std::uint8_t>((kAnswerLengthMax + 1) >> 8),
                           static_cast<std::uint8_t>(kAnswerLengthMax + 1)};
    // Holds a 96 after only two AAs, then a preamble wrong just in its last byte, and ends in four
    // AAs that run into the three of the next frame. The receiver has to accept 96 69 after a run
    // longer than three AAs.
    const Bytes brokenPreambles = {0x00, 0xAA, 0x55, 0xAA, 0xAA, 0x96, 0x00, 0xAA,
                                   0xAA, 0xAA, 0x96, 0x68, 0xAA, 0xAA, 0xAA, 0xAA};
    const Bytes okBody = {0x00, 0x00, 0x90};
    const Bytes foundBody = {0x00, 0x00, 0x9F, 0, 0, 0, 0};

    struct Case {
        const char *what;
        Bytes stream;
        std::vector<Event> events;
        std::vector<Bytes> bodies;
    };
    const Case cases[] = {
        {"a clean answer", ok, {Event::Frame}, {okBody}},
        {"two answers back to back",
         cat({found, ok}),
         {Event::Frame, Event::Frame},
         {foundBody, okBody}},
        {"garbage with broken preambles first",
         cat({brokenPreambles, found}),
         {Event::Frame},
         {foundBody}},
        {"a fourth AA before the preamble", cat({{0xAA}, ok}), {Event::Frame}, {okBody}},
        {"a wrong checksum, then a good answer",
         cat({badChecksum, ok}),
         {Event::BadChecksum, Event::Frame},
         {okBody}},
        // One byte too many announced: the next answer's first byte is taken as CHK.
        {"a length one too long",
         cat({badLengthByte, ok, ok}),
         {Event::BadChecksum, Event::Frame},
         {okBody}},
        {"a length below an answer's",
         cat({tooShort, ok}),
         {Event::BadLength, Event::Frame},
         {okBody}},
        {"a length beyond any answer", tooLong, {Event::BadLength}, {}},
        {"one byte beyond the largest answer",
         cat({oneMore, ok}),
         {Event::BadLength, Event::Frame},
         {okBody}},
        {"a truncated answer", Bytes(found.begin(), found.end() - 3), {}, {}},
        {"nothing but garbage", Bytes(300, 0x55), {}, {}},
    };
    // One byte at a time cuts at every position, 7 cuts a clean frame just before its body, and
    // 4096 exceeds each stream, so all of it comes in one piece.
    for (const Case &c : cases)
        for (std::size_t piece :
             {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            const Outcome out = receive(c.stream, piece);
            EXPECT_EQ(out.events, c.events);
            EXPECT_EQ(out.bodies, c.bodies);
        }
}

TEST(Frame, GarbageIsCountedAndHeadWantedNeverOverreads) {
    FrameReceiver receiver(kAnswerLengthMin, kAnswerLengthMax);
    // The third byte is an AA in front of three more, so it looks like the start of the preamble
    // until the fourth arrives. It still has to count as skipped, which makes 3.
    const Bytes stream = cat({{0x01, 0x02, 0xAA}, encodeAnswer(sw3::kSuccess)});
    std::size_t at = 0, reads = 0;
    Event e = Event::None;
    // Reading no more than the receiver asks for must never take bytes past the frame.
    while (e == Event::None) {
        const std::size_t want = receiver.inBody() ? receiver.wanted() : receiver.headWanted();
        ASSERT_GT(want, 0u);
        std::size_t used = 0;
        e = receiver.feed(stream.data() + at, std::min(want, stream.size() - at), used);
        at += used;
        ++reads;
    }
    EXPECT_EQ(e, Event::Frame);
    EXPECT_EQ(at, stream.size());
    EXPECT_EQ(receiver.skipped(), 3u);
}

TEST(Frame, CardBlocksAreBoundedByTheCardsSizes) {
    auto answerOf = [](std::size_t text, std::size_t photo, std::size_t fp, std::size_t extra) {
        // Three lengths, high byte first, so 256 is 01 00. extra adds bytes that no length
        // accounts for, and 0xFFFF comes with all its 65535 bytes, so that case cannot be refused
        // for missing data.
        Bytes data = {static_cast<std::uint8_t>(text >> 8),  static_cast<std::uint8_t>(text),
                      static_cast<std::uint8_t>(photo >> 8), static_cast<std::uint8_t>(photo),
                      static_cast<std::uint8_t>(fp >> 8),    static_cast<std::uint8_t>(fp)};
        data.resize(data.size() + text + photo + fp + extra, 0x33);
        return data;
    };
    struct Case {
        std::size_t text, photo, fp, extra;
        bool good;
    };
    const Case cases[] = {
        {256, 1024, 1024, 0, true}, {256, 1024, 0, 0, true},  {256, 1024, 512, 0, true},
        {300, 1024, 0, 0, false},   {256, 1025, 0, 0, false}, {256, 1024, 1025, 0, false},
        {256, 1024, 0, 1, false},   {0xFFFF, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.text) + "/" + std::to_string(c.photo) + "/" +
                     std::to_string(c.fp) + "+" + std::to_string(c.extra));
        const Bytes data = answerOf(c.text, c.photo, c.fp, c.extra);
        const Answer answer{0, 0, 0x90, data.data(), data.size()};
        CardBlocks blocks;
        EXPECT_EQ(splitCardBlocks(answer, true, blocks), c.good);
        if (c.good) {
            EXPECT_EQ(blocks.fingerprintSize, c.fp);
            // The blocks point into data rather than copying it, so data must outlive them. The
            // last block ends exactly at data's end, also when there are no fingerprints.
            EXPECT_EQ(blocks.fingerprint + c.fp, data.data() + data.size());
        }
    }
    // Without fingerprints only two lengths precede the blocks.
    Bytes base = {0x01, 0x00, 0x04, 0x00};
    base.resize(4 + 256 + 1024, 0);
    CardBlocks blocks;
    EXPECT_TRUE(splitCardBlocks({0, 0, 0x90, base.data(), base.size()}, false, blocks));
    // Read with fingerprints, the same 1284 bytes give a third length out of the text's first two
    // bytes, here 0. Six bytes of lengths and 1280 of blocks make 1286, two more than there are.
    EXPECT_FALSE(splitCardBlocks({0, 0, 0x90, base.data(), base.size()}, true, blocks));
}

TEST(PortsFile, LinesCommentsAndBadLines) {
    std::istringstream in("# station ports\n"
                          "1001 usb\n"
                          "\n"
                          "1002 /dev/ttyUSB3 9600   # the old reader\n"
                          "1003 ttyS0\n"
                          "1004 /dev/ttyS0 12345\n"
                          "1005 usb 9600\n"
                          "1001 /dev/ttyACM0\n"
                          "x /dev/ttyACM0\n"
                          "1006\n"
                          "1007 /dev/ttyACM0 115200 extra\n"
                          "1008 usb\n"
                          "1009 /dev/pts/7\n");
    std::vector<std::string> messages;
    const std::vector<PortSpec> ports = parsePorts(in, "ports", messages);
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0].port, 1001);
    EXPECT_EQ(ports[0].kind, PortSpec::Kind::Usb);
    EXPECT_EQ(ports[0].usbOrdinal, 0);
    EXPECT_EQ(ports[1].path, "/dev/ttyUSB3");
    EXPECT_EQ(ports[1].baud, 9600);
    EXPECT_EQ(ports[2].port, 1008);
    // The refused line "1005 usb 9600" takes no ordinal, so 1008 is the second USB module and not
    // the third.
    EXPECT_EQ(ports[2].usbOrdinal, 1); // the next module, whatever lines came between
    EXPECT_EQ(ports[3].path, "/dev/pts/7");
    // No speed is given on this line, so 115200 is the default.
    EXPECT_EQ(ports[3].baud, 115200);
    const std::vector<std::string> lines = {
        "line 5:", "line 6:", "line 7:", "line 8:", "line 9:", "line 10:", "line 11:"};
    ASSERT_EQ(messages.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(messages[i].find("ports " + lines[i]), std::string::npos) << messages[i];
}

TEST(PortsFile, WithoutAFileUsbModulesThenSerialAdapters) {
    const std::vector<PortSpec> ports = defaultPorts();
    // Sixteen USB ports, 1001 to 1016, then sixteen serial ones, from port 1 with /dev/ttyUSB0 at
    // index 16 to /dev/ttyUSB15 at index 31.
    ASSERT_EQ(ports.size(), 32u);
    EXPECT_EQ(ports[0].port, 1001);
    EXPECT_EQ(ports[0].kind, PortSpec::Kind::Usb);
    EXPECT_EQ(ports[15].port, 1016);
    EXPECT_EQ(ports[15].usbOrdinal, 15);
    EXPECT_EQ(ports[16].port, 1);
    EXPECT_EQ(ports[16].path, "/dev/ttyUSB0");
    EXPECT_EQ(ports[31].path, "/dev/ttyUSB15");
}

} // namespace

namespace {

// loadPorts looks at the variable on each call, so both settings can be tried in one process.
// messages is shared by the two calls and must still be empty after the first, or the count of 1
// below would be off.
TEST(PortsFile, AMissingFileMeansTheDefaultsAnUnreadableOneNoPorts) {
    std::vector<std::string> messages;
    setenv("READERDESK_PORTS_FILE", "no-such-ports-file", 1);
    EXPECT_EQ(moduledriver::loadPorts(messages).size(), 32u);
    EXPECT_TRUE(messages.empty());
    // There but not readable (here: a directory): guessing devices could open a line that
    // belongs to something else, so no port at all, and a message naming the file.
    setenv("READERDESK_PORTS_FILE", ".", 1);
    EXPECT_TRUE(moduledriver::loadPorts(messages).empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(".: cannot be read"), std::string::npos) << messages[0];
}

} // namespace
