// readerdesk-reader as an administrator meets it: what it says for a module that answers,
// one that stays silent and a device that is not there, and a card read with its photo.
#include "SimModule.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using moduledriver::sim::Fault;
using moduledriver::sim::SimModule;

std::string cwd() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// Output (stdout and stderr) and exit status of the tool with `args`.
struct ToolRun {
    std::string output;
    // Stays -1 when the tool could not be started or did not exit normally. A real exit status is
    // 0 to 255, so no check can take the one for the other.
    int status = -1;
};
ToolRun run(const std::string &args) {
    ToolRun r;
    // The arguments pass through a shell, which splits them at spaces. 2>&1 puts error messages
    // into the same text.
    FILE *p = popen((std::string(READERDESK_READER) + " " + args + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buffer[4096];
    // Reads to end of file before pclose, so a tool with much to say never blocks on a full pipe.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        r.output.append(buffer, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class ReaderToolTest : public ::testing::Test {
protected:
    // Both modules must be running before the tool is. The variable set at the end reaches it
    // because a child process inherits the environment.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(module.start(error)) << error;
        ASSERT_TRUE(silent.start(error)) << error;
        silent.addFault(Fault::Silence);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // any run. Its fourth line names no usable device on purpose: the list test expects a
        // complaint that gives that line's number.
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
    // Silent, absent and malformed entries are reported in the text and leave the exit status at
    // 0.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("1001  " + module.linkPath() +
                            ": module answers, number 05.01-00012345-0123456789-0987654321"),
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
    ASSERT_TRUE(
        module.placeCardFile(std::string(MODULEDRIVER_DECK_DIR) + "/foreigner-sweden.card", error))
        << error;
    // No port is given here, unlike the runs before and after. The relative photo path lands in
    // the working directory that the tool shares with this test.
    const ToolRun r = run("read --photo photo.bin");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("type:    2 外国人居住证"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("blocks:  text 256, photo 1024, fingerprint 0 bytes"),
              std::string::npos)
        << r.output;
    std::ifstream photo("photo.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(photo)), {});
    std::ifstream card(std::string(MODULEDRIVER_DECK_DIR) + "/foreigner-sweden.card",
                       std::ios::binary);
    const std::string cardBytes((std::istreambuf_iterator<char>(card)), {});
    // A card file holds 256 bytes of text and then the photo, so the saved block must equal bytes
    // 256 to 1279.
    EXPECT_EQ(bytes, cardBytes.substr(256, 1024));

    // The silent module that list merely reports makes a read fail with status 1.
    const ToolRun silentRead = run("read 1002");
    EXPECT_EQ(silentRead.status, 1);
    EXPECT_NE(silentRead.output.find("nothing answers"), std::string::npos) << silentRead.output;
}

} // namespace
