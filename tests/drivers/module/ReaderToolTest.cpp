// readerdesk-reader as an administrator meets it: what it says for a module that answers,
// one that stays silent and a device that is not there, a card read with its photo (card
// text never reaching the terminal as controls, the photo file the user's own), a ports
// file that cannot be used, and the advice for a line the user may not open.
#include "DeckCards.h"
#include "Emulation.h"
#include "SimModule.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using moduledriver::sim::Fault;
using moduledriver::sim::SimModule;
using readerdesk::test::deckCardPath;

std::string cwd() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// Output (stdout and stderr) and exit status of the tool with `args`.
struct ToolRun {
    std::string output;
    int status = -1;
};
ToolRun run(const std::string &args, const std::string &before = "") {
    ToolRun r;
    const std::string both = args.find("2>") == std::string::npos ? " 2>&1" : "";
    FILE *p = popen(
        (before + readerdesk::test::programCommand(READERDESK_READER) + " " + args + both).c_str(),
        "r");
    if (!p)
        return r;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        r.output.append(buffer, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class ReaderToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(module.start(error)) << error;
        ASSERT_TRUE(silent.start(error)) << error;
        silent.addFault(Fault::Silence);
        std::ofstream(cwd() + "/ports") << "1001 " << module.linkPath() << "\n"
                                        << "1002 " << silent.linkPath() << "\n"
                                        << "1003 " << cwd() << "/unplugged\n"
                                        << "1004 nonsense\n";
        setenv("READERDESK_PORTS_FILE", (cwd() + "/ports").c_str(), 1);
    }
    SimModule module{cwd() + "/module"};
    SimModule silent{cwd() + "/silent"};
};

TEST_F(ReaderToolTest, ListSaysWhatAnswersOnEachPort) {
    const ToolRun r = run("list");
    EXPECT_EQ(r.status, 0) << r.output;
    // The simulated module serves a pty: the line says it is no real reader.
    EXPECT_NE(r.output.find("1001  " + module.linkPath() +
                            ": module answers, number 05.01-00012345-0123456789-0987654321 "
                            "[a pseudo-terminal: the simulated module, not a real reader]"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("1002  " + silent.linkPath() + ": nothing answers"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("1003  " + cwd() + "/unplugged: no device at"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("ports line 4: device \"nonsense\""), std::string::npos) << r.output;
}

TEST_F(ReaderToolTest, ReadShowsTheCardAndSavesItsPhotoBlock) {
    EXPECT_EQ(run("read 1001").status, 1); // no card yet
    std::string error;
    ASSERT_TRUE(module.placeCardFile(deckCardPath("foreigner-sweden"), error)) << error;
    const ToolRun r = run("read --photo photo.bin");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("the simulated module, not a real reader]\ntype:    2 外国人居住证"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("blocks:  text 256, photo 1024, fingerprint 0 bytes"),
              std::string::npos)
        << r.output;
    std::ifstream photo("photo.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(photo)), {});
    std::ifstream card(deckCardPath("foreigner-sweden"), std::ios::binary);
    const std::string cardBytes((std::istreambuf_iterator<char>(card)), {});
    EXPECT_EQ(bytes, cardBytes.substr(256, 1024));

    const ToolRun silentRead = run("read 1002");
    EXPECT_EQ(silentRead.status, 1);
    EXPECT_NE(silentRead.output.find("nothing answers"), std::string::npos) << silentRead.output;
}

// The card's fields without their padding blanks, its fingers by name.
TEST_F(ReaderToolTest, ReadShowsFieldsUnpaddedAndFingersByName) {
    std::string error;
    ASSERT_TRUE(module.placeCardFile(deckCardPath("resident-two-fingers"), error)) << error;
    const ToolRun r = run("read 1001");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char *line : {"\n姓名:     林晓雯\n", "\n签发机关: 北京市公安局东城分局\n",
                             "\nfinger 1: 右手拇指, present\nfinger 2: 左手拇指, present\n"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
}

TEST_F(ReaderToolTest, CardTextIsShownWithItsControlsEscaped) {
    std::ifstream in(deckCardPath("foreigner-sweden"), std::ios::binary);
    std::vector<std::uint8_t> card((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(card.size(), 256u + 1024u);
    // The English name (UCS-2, little-endian) begins with ESC [ 2 J, a CSI (U+009B) and a
    // right-to-left override.
    const std::uint16_t hostile[] = {0x1B, '[', '2', 'J', 0x9B, 0x202E};
    for (std::size_t i = 0; i < 6; ++i) {
        card[2 * i] = static_cast<std::uint8_t>(hostile[i]);
        card[2 * i + 1] = static_cast<std::uint8_t>(hostile[i] >> 8);
    }
    ASSERT_TRUE(module.placeCard(card));
    const ToolRun r = run("read 1001");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find('\x1B'), std::string::npos);
    EXPECT_EQ(r.output.find("\xC2\x9B"), std::string::npos);
    EXPECT_NE(r.output.find("\\x1B[2J\\x9B\\u202E"), std::string::npos) << r.output;
}

TEST_F(ReaderToolTest, ThePhotoFileIsTheUsersOwnAndNoLinkIsFollowed) {
    std::string error;
    const std::string deck = deckCardPath("foreigner-sweden");
    ASSERT_TRUE(module.placeCardFile(deck, error)) << error;
    ASSERT_EQ(run("read --photo photo.bin").status, 0);
    struct stat st {};
    ASSERT_EQ(stat("photo.bin", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(symlink("elsewhere", "linked.bin"), 0);
    ASSERT_TRUE(module.placeCardFile(deck, error)) << error;
    const ToolRun r = run("read --photo linked.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("cannot write linked.bin: it is a symbolic link"), std::string::npos)
        << r.output;
    EXPECT_NE(access("elsewhere", F_OK), 0);
}

// A ports file that READERDESK_PORTS_FILE names but that cannot be used: the cause on stdout,
// and no port of the default table tried instead.
TEST_F(ReaderToolTest, ANamedPortsFileThatCannotBeUsedIsAnErrorOnStdout) {
    for (const char *path : {"no-such-file", "."}) {
        SCOPED_TRACE(path);
        setenv("READERDESK_PORTS_FILE", path, 1);
        const ToolRun r = run("list 2>/dev/null");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find(std::string(path) + ": cannot be read ("), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("no ports: mend or remove"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("default table"), std::string::npos) << r.output;
    }
}

// The advice for a line the user may not open names a group only when that group may use
// the line, and never root's: a root-owned 0600 line gets the udev rule, a 0660 line of
// dialout the group. The tool runs as nobody (needs root to arrange).
TEST(ReaderToolAdvice, NamesOnlyAGroupThatHasAccess) {
    const group *dialout = getgrnam("dialout");
    if (geteuid() != 0 || !dialout || system("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "needs root, the group dialout and setpriv to run the tool as nobody";
    // A directory nobody may enter, holding the ports file and the line.
    char pattern[] = "/tmp/readerdesk-advice-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    SimModule line(dir + "/line");
    std::string error;
    ASSERT_TRUE(line.start(error)) << error;
    std::ofstream(dir + "/ports") << "1001 " << line.linkPath() << "\n";
    chmod((dir + "/ports").c_str(), 0644);
    setenv("READERDESK_PORTS_FILE", (dir + "/ports").c_str(), 1);
    char device[4096] = {};
    ASSERT_GT(readlink(line.linkPath().c_str(), device, sizeof device - 1), 0);
    const struct {
        gid_t group;
        mode_t mode;
        const char *advice;
    } cases[] = {
        {0, 0600,
         "no group but root's may use it; give the line to the desktop user with a udev rule"},
        {dialout->gr_gid, 0660, "add the user to the group dialout"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.advice);
        ASSERT_EQ(chown(device, 0, c.group), 0);
        ASSERT_EQ(chmod(device, c.mode), 0);
        const ToolRun r =
            run("read 1001", "setpriv --reuid=nobody --regid=nogroup --clear-groups ");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find(c.advice), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("group root"), std::string::npos) << r.output;
    }
    line.stop();
    system(("rm -rf '" + dir + "'").c_str());
}

} // namespace
