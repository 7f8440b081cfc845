// The frame codec and receiver without any I/O: the byte streams a module (or a broken
// line) can produce, in pieces of every size.
#include "Frame.h"
#include "PortTable.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace moduledriver;
using Bytes = std::vector<std::uint8_t>;
using Event = FrameReceiver::Event;

// Joins the parts in the order given, so a stream reads like its list of expected events: {found,
// ok} must yield foundBody first and okBody second.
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
// Plays the part of the read loop: the outer loop cuts the stream into reads, the inner one calls
// feed again on what is left of a read, since feed stops at an event and may leave bytes of the
// next frame unused. The loop ends only because feed uses up bytes; a call that returned None with
// `used` at zero would repeat forever.
Outcome receive(const Bytes &stream, std::size_t piece) {
    FrameReceiver receiver(kAnswerLengthMin, kAnswerLengthMax);
    Outcome out;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const std::size_t n = std::min(piece, stream.size() - at);
        std::size_t offset = 0;
        while (offset < n) {
            std::size_t used = 0;
            const Event e = receiver.feed(stream.data() + at + offset, n - offset, used);
            EXPECT_LE(used, n - offset);
            offset += used;
            // None means the bytes were taken in with nothing to report yet. It is not recorded,
            // so a stream of pure garbage or a cut-off answer gives an empty event list.
            if (e == Event::None)
                continue;
            out.events.push_back(e);
            // Only a Frame adds a body, so `bodies` can be shorter than `events`. The body is
            // fetched before any further byte is fed to the receiver.
            if (e == Event::Frame)
                out.bodies.push_back(receiver.body());
        }
    }
    return out;
}

// The length counts everything after itself, the checksum included: 3 for a command (CMD, Para,
// CHK), and 8 for the card-found answer (three status bytes, four data bytes, CHK). The checksum
// is the XOR from the length bytes on, without the preamble; for that answer 08^9F = 97.
TEST(Frame, CommandsAreEncodedWithLengthAndChecksum) {
    // Status: len 00 03, CMD 11, Para FF, CHK = 00^03^11^FF.
    EXPECT_EQ(encodeCommand(cmd::kStatus),
              (Bytes{0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x11, 0xFF, 0xED}));
    EXPECT_EQ(encodeCommand(cmd::kReadBaseFingerprint),
              (Bytes{0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x30, 0x10, 0x23}));
    const Bytes answer = encodeAnswer(sw3::kCardFound, Bytes(4, 0).data(), 4);
    EXPECT_EQ(answer, (Bytes{0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x08, 0x00, 0x00, 0x9F, 0, 0, 0, 0,
                             0x97}));
}

TEST(Frame, ReceiverCases) {
    const Bytes found = encodeAnswer(sw3::kCardFound, Bytes(4, 0).data(), 4);
    const Bytes ok = encodeAnswer(sw3::kSuccess);
    // `ok` ends in 00 04 00 00 90 94, as 04^90 = 94. Flipping the lowest bit makes the last byte
    // 95 and leaves the length right, so the receiver stays in step and reads the next answer
    // whole.
    Bytes badChecksum = ok;
    badChecksum.back() ^= 1;
    // Index 6 is the low length byte, behind five preamble bytes and the high one. With 05 instead
    // of 04 the old checksum 94 counts as body and the first AA of the following answer as CHK.
    // That answer has then lost part of its preamble and is passed over, which is why the case
    // sends two good answers and expects one Frame.
    Bytes badLengthByte = ok; // the length byte changed: the checksum no longer fits
    badLengthByte[6] = 0x05;
    // Length 3 leaves room for two bytes and a checksum, while an answer has three status bytes
    // before its checksum. The bytes after the refused length must be skipped as garbage on the
    // way to the next preamble.
    const Bytes tooShort = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x00, 0x00, 0x03};
    const Bytes tooLong = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x09, 0x0B, 0x00};
    // Built from the constant, so it stays exactly one past the limit if the limit changes. It
    // stops right after the length: BadLength has to come from the length alone, without waiting
    // for a body, or the good answer behind it would be swallowed.
    const Bytes oneMore = {0xAA,
                           0xAA,
                           0xAA,
                           0x96,
                           0x69,
                           static_cast<std::uint8_t>((kAnswerLengthMax + 1) >> 8),
                           static_cast<std::uint8_t>(kAnswerLengthMax + 1)};
    // Near misses in turn: a single AA, two AA before 96, a full start that ends in 68 instead of
    // 69, and four AA at the end. Those four run into the three AA of the real frame, so the
    // receiver must accept a run of seven as ending in a preamble.
    const Bytes brokenPreambles = {0x00, 0xAA, 0x55, 0xAA, 0xAA, 0x96, 0x00, 0xAA,
                                   0xAA, 0xAA, 0x96, 0x68, 0xAA, 0xAA, 0xAA, 0xAA};
    // A body is what lies between the length and the checksum: the three status bytes and then any
    // data.
    const Bytes okBody = {0x00, 0x00, 0x90};
    const Bytes foundBody = {0x00, 0x00, 0x9F, 0, 0, 0, 0};

    // What one stream must produce. The expectation holds for every piece size, since how a line
    // cuts up its bytes may not change the outcome.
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
    // Single bytes split the stream at every place; 7 ends the first read of a lone answer exactly
    // after its length; 4096 is longer than any stream here, so back-to-back answers arrive in one
    // read.
    for (const Case &c : cases)
        for (std::size_t piece :
             {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            const Outcome out = receive(c.stream, piece);
            EXPECT_EQ(out.events, c.events);
            EXPECT_EQ(out.bodies, c.bodies);
        }
}

// Three bytes go ahead of the answer: 01, 02 and an extra AA. The AA makes a run of four, of which
// the last three belong to the preamble, so the skipped count is 3 and not 2.
TEST(Frame, GarbageIsCountedAndHeadWantedNeverOverreads) {
    FrameReceiver receiver(kAnswerLengthMin, kAnswerLengthMax);
    const Bytes stream = cat({{0x01, 0x02, 0xAA}, encodeAnswer(sw3::kSuccess)});
    std::size_t at = 0, reads = 0;
    Event e = Event::None;
    // Reading no more than the link asks for on a USB module's endpoints must never take
    // bytes past the frame.
    while (e == Event::None) {
        const std::size_t want = nextReadSize(receiver, false);
        // A wanted size of zero would feed nothing and keep this loop running forever, hence the
        // ASSERT, which leaves the test.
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
    // Builds the data part of an answer: three big-endian 16-bit lengths, then as many filler
    // bytes as they announce, plus `extra` bytes that no length accounts for.
    auto answerOf = [](std::size_t text, std::size_t photo, std::size_t fp, std::size_t extra) {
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
    // The three good rows differ only in the fingerprint: full, absent and half. In the bad rows
    // with no extra byte the data really is as long as announced, even for 0xFFFF, so the refusal
    // comes from the size limits and not from a shortage. The row with one extra byte shows that
    // the lengths must account for the data exactly.
    const Case cases[] = {
        {256, 1024, 1024, 0, true}, {256, 1024, 0, 0, true},  {256, 1024, 512, 0, true},
        {300, 1024, 0, 0, false},   {256, 1025, 0, 0, false}, {256, 1024, 1025, 0, false},
        {256, 1024, 0, 1, false},   {0xFFFF, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.text) + "/" + std::to_string(c.photo) + "/" +
                     std::to_string(c.fp) + "+" + std::to_string(c.extra));
        const Bytes data = answerOf(c.text, c.photo, c.fp, c.extra);
        // The answer points into `data`, and the blocks filled from it do as well, so `data` has
        // to outlive both.
        const Answer answer{0, 0, 0x90, data.data(), data.size()};
        CardBlocks blocks;
        EXPECT_EQ(splitCardBlocks(answer, true, blocks), c.good);
        if (c.good) {
            EXPECT_EQ(blocks.fingerprintSize, c.fp);
            // The last block must end where the data ends. With a 512-byte fingerprint the data is
            // 6+256+1024+512 = 1798 bytes and the block starts at 1286. With no fingerprint the
            // pointer itself is the end of the data.
            EXPECT_EQ(blocks.fingerprint + c.fp, data.data() + data.size());
        }
    }
    // Without fingerprints only two lengths precede the blocks.
    Bytes base = {0x01, 0x00, 0x04, 0x00};
    base.resize(4 + 256 + 1024, 0);
    CardBlocks blocks;
    EXPECT_TRUE(splitCardBlocks({0, 0, 0x90, base.data(), base.size()}, false, blocks));
    // The same 1284 bytes read as an answer with fingerprints: bytes 4 and 5 become a third length
    // of 0, and the blocks would then need 6+256+1024 = 1286 bytes, two more than there are.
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
    // The refused USB line for 1005 must not use up a number, or this would be 2.
    EXPECT_EQ(ports[2].usbOrdinal, 1); // the next module, whatever lines came between
    EXPECT_EQ(ports[3].path, "/dev/pts/7");
    EXPECT_EQ(ports[3].baud, 115200);
    const std::vector<std::string> lines = {
        "line 5:", "line 6:", "line 7:", "line 8:", "line 9:", "line 10:", "line 11:"};
    ASSERT_EQ(messages.size(), lines.size());
    // The colon in the searched text ends the number, so a message about another line that merely
    // starts with the same digits cannot match.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(messages[i].find("ports " + lines[i]), std::string::npos) << messages[i];
}

TEST(PortsFile, WithoutAFileUsbModulesThenSerialAdapters) {
    // The order is part of the expectation: indexes 0 to 15 hold the USB modules from port 1001
    // on, and the serial adapters follow from index 16, where the numbering starts again at port
    // 1.
    const std::vector<PortSpec> ports = defaultPorts();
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

// A named ports file that cannot be used configures no port at all, never the default
// table (guessing devices could open a line that belongs to something else), with a message
// that names the file and the cause, and at once: a FIFO without a writer or /dev/zero must
// not hold the window's thread.
TEST(PortsFile, ANamedFileThatCannotBeUsedMeansNoPortsAndSaysWhy) {
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    { std::ofstream("huge"); }
    // truncate only resizes a file that exists, so the stream above creates it first. Growing it
    // to 1 MiB, far beyond the 64 KiB limit, writes no data.
    ASSERT_EQ(truncate("huge", 1 << 20), 0);
    const struct {
        const char *path, *cause;
    } cases[] = {
        {"no-such-ports-file", "No such file or directory"},
        {".", "a directory"},
        {"fifo", "a FIFO"},
        {"/dev/zero", "a character device"},
        {"huge", "larger than 64 KiB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        setenv("READERDESK_PORTS_FILE", c.path, 1);
        std::vector<std::string> messages;
        // Starts at a value the call must change, so that finding None afterwards proves loadPorts
        // set it.
        PortsSource source = PortsSource::File;
        EXPECT_TRUE(loadPorts(messages, &source).empty());
        EXPECT_EQ(source, PortsSource::None);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(std::string(c.path) + ": cannot be read (" + c.cause + ")"),
                  std::string::npos)
            << messages[0];
    }
    unsetenv("READERDESK_PORTS_FILE");
}

// An entry names a character device: a FIFO, a regular file or a directory is refused when
// the file is read (a device plugged in later is checked when it is opened).
TEST(PortsFile, EntriesThatAreNoDeviceAreRefused) {
    ASSERT_EQ(mkfifo("line-fifo", 0600), 0);
    { std::ofstream("line-file"); }
    char dir[4096];
    // The entries need full paths, since a relative device name is refused for that reason alone
    // and the kind of file would never be looked at.
    ASSERT_NE(getcwd(dir, sizeof dir), nullptr);
    std::istringstream in("1 " + std::string(dir) + "/line-fifo\n" + "2 " + std::string(dir) +
                          "/line-file\n" + "3 /\n" + "4 /dev/null\n" + "5 " + std::string(dir) +
                          "/not-plugged-in\n");
    std::vector<std::string> messages;
    const std::vector<PortSpec> ports = parsePorts(in, "ports", messages);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].path, "/dev/null"); // a character device: the open looks closer
    EXPECT_EQ(ports[1].port, 5);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0].find("line-fifo is a FIFO, not a serial line"), std::string::npos);
    EXPECT_NE(messages[1].find("line-file is a regular file, not a serial line"), std::string::npos)
        << messages[1];
    EXPECT_NE(messages[2].find("/ is a directory"), std::string::npos) << messages[2];
}

// The system's ports file is trusted as the launcher trusts its defaults file: root's, and
// writable by nobody else, nor are the directories above it (a sticky one excepted).
TEST(PortsFile, TheSystemsFileMustBeRootsAndWritableByNoOneElse) {
    char dir[4096];
    ASSERT_NE(getcwd(dir, sizeof dir), nullptr);
    // Root is needed to give files to other owners. The directory check comes first because a
    // fault in the working directory or above it would be reported for each file below, and the
    // cases that expect no reason would fail.
    if (geteuid() != 0 || !untrustedBecause(dir).empty())
        GTEST_SKIP() << "needs root and a working directory only root may change ("
                     << untrustedBecause(dir) << ")";
    const std::string here = dir;
    // Creates a ports file and then sets its mode explicitly, because the umask cuts the mode of a
    // newly created file. The checks are EXPECT, as ASSERT cannot be used in a function that
    // returns a value.
    const auto file = [&](const std::string &name, mode_t mode, uid_t owner) {
        const std::string path = here + "/" + name;
        std::ofstream(path) << "1001 usb\n";
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        EXPECT_EQ(chown(path.c_str(), owner, 0), 0);
        return path;
    };
    ASSERT_EQ(mkdir("open", 0777), 0);
    // mkdir's mode is cut by the umask too: under 022 the directory would be 0755 and its case
    // would find nothing to refuse.
    ASSERT_EQ(chmod("open", 0777), 0);
    ASSERT_EQ(mkdir("sticky", 0777), 0);
    ASSERT_EQ(chmod("sticky", 01777), 0);
    // Filling this table creates the files, so both directories must exist before it. The sticky
    // bit excuses a directory but not a file, as the 01666 row shows, and a faultless file in an
    // open directory is refused with the directory named.
    const struct {
        std::string path;
        const char *why; // empty: trusted
    } cases[] = {
        {file("ports", 0644, 0), ""},
        {file("ports-1000", 0644, 1000), "is not owned by root"},
        {file("ports-0664", 0664, 0), "may be written by users other than root"},
        {file("ports-1666", 01666, 0), "may be written by users other than root"},
        {file("open/ports", 0644, 0), "open may be written by users other than root"},
        {file("sticky/ports", 0644, 0), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const std::string why = untrustedBecause(c.path);
        // An empty reason needs its own comparison: searching for an empty string succeeds in any
        // text, so the other branch would pass whatever was returned.
        if (*c.why == '\0')
            EXPECT_EQ(why, "");
        else
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

} // namespace
