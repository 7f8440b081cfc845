// The careful private-file write, under each set of options its callers use: whatever stands
// under the name, the file is written whole and owner only, or refused and left as it was.
#include "PrivateFile.h"
#include "DiskFull.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string kData(1024, 'n');

std::string readFile(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned modeOf(const char *path) {
    struct stat st {};
    return ::lstat(path, &st) == 0 ? st.st_mode & 07777 : 0;
}

// Entries of the working directory.
long entries() {
    return std::distance(fs::directory_iterator("."), fs::directory_iterator());
}

void makeFile(const char *path, const std::string &text, fs::perms perms) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

// What the callers ask for: the module driver and readerdesk-reader take the defaults; the card
// library's fp.dat has just been removed, refuses another user's file only where its mode
// cannot be set, and leaves no part of a failed write.
struct Caller {
    const char *name;
    privatefile::InPlace how;
};
Caller driver() {
    return {"module driver", privatefile::InPlace()};
}
Caller cardLibrary() {
    privatefile::InPlace how;
    how.expectAbsent = true;
    how.ownerOnly = false;
    how.removeOnFailure = true;
    return {"card library", how};
}

TEST(PrivateFileInPlace, WhatStandsUnderTheNameIsReplacedWholeOrRefusedUntouched) {
    struct Case {
        const char *what;
        void (*prepare)();
        int error; // 0: written
    };
    const Case cases[] = {
        {"nothing", [] {}, 0},
        {"an older, longer file open to others",
         [] { makeFile("card.bin", std::string(4096, 'o'), fs::perms(0644)); }, 0},
        {"a link to a file",
         [] {
             makeFile("target", "kept", fs::perms(0644));
             fs::create_symlink("target", "card.bin");
         },
         ELOOP},
        {"a link to nowhere", [] { fs::create_symlink("nowhere", "card.bin"); }, ELOOP},
        // Opened without waiting for a reader, which the open refuses.
        {"a FIFO without a reader", [] { ASSERT_EQ(::mkfifo("card.bin", 0600), 0); }, ENXIO},
        {"a directory", [] { fs::create_directory("card.bin"); }, EISDIR},
        {"a file with a second hard link",
         [] {
             makeFile("target", "kept", fs::perms(0644));
             fs::create_hard_link("target", "card.bin");
         },
         EPERM},
    };
    for (const Caller &caller : {driver(), cardLibrary()}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(caller.name) + ", " + c.what);
            fs::remove_all("card.bin");
            fs::remove_all("target");
            c.prepare();
            errno = 0;
            const bool written =
                privatefile::writeInPlace("card.bin", kData.data(), kData.size(), caller.how);
            const int error = errno;
            EXPECT_EQ(written, c.error == 0) << std::strerror(error);
            EXPECT_EQ(error, c.error) << std::strerror(error);
            if (c.error == 0) {
                EXPECT_EQ(readFile("card.bin"), kData);
                EXPECT_EQ(modeOf("card.bin"), 0600u);
            }
            if (fs::exists(fs::symlink_status("target"))) {
                EXPECT_EQ(readFile("target"), "kept") << "written through a link";
                EXPECT_EQ(modeOf("target"), 0644u);
            }
        }
    }
}

// Another user's file under the name (only the superuser can make one here): the driver refuses
// it; the card library, which has never looked at the owner, refuses it only where its mode
// cannot be set, so the superuser writes it.
TEST(PrivateFileInPlace, AnotherUsersFileIsRefusedWhereTheOwnerCounts) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to give a file to another user";
    for (const Caller &caller : {driver(), cardLibrary()}) {
        SCOPED_TRACE(caller.name);
        makeFile("card.bin", "theirs", fs::perms(0644));
        ASSERT_EQ(::chown("card.bin", 65534, 65534), 0);
        errno = 0;
        const bool written =
            privatefile::writeInPlace("card.bin", kData.data(), kData.size(), caller.how);
        const int error = errno;
        EXPECT_EQ(written, !caller.how.ownerOnly);
        EXPECT_EQ(readFile("card.bin"), written ? kData : "theirs");
        EXPECT_EQ(error, written ? 0 : EPERM) << std::strerror(error);
        fs::remove("card.bin");
    }
}

// A write that fails half way: the card library removes what it began, the driver leaves it
// (and says why).
TEST(PrivateFileInPlace, AFailedWriteIsRemovedOnlyWhenAskedTo) {
    for (const Caller &caller : {driver(), cardLibrary()}) {
        for (const bool existed : {false, true}) {
            SCOPED_TRACE(std::string(caller.name) + (existed ? ", over a file" : ", afresh"));
            fs::remove_all("card.bin");
            if (existed)
                makeFile("card.bin", "old", fs::perms(0600));
            diskfull::fillFor("card.bin", 512);
            errno = 0;
            EXPECT_FALSE(
                privatefile::writeInPlace("card.bin", kData.data(), kData.size(), caller.how));
            EXPECT_EQ(errno, ENOSPC);
            diskfull::clear();
            if (caller.how.removeOnFailure) {
                EXPECT_FALSE(fs::exists(fs::symlink_status("card.bin")));
            } else {
                EXPECT_EQ(readFile("card.bin"), kData.substr(0, 512));
            }
        }
    }
}

class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_old); }

private:
    mode_t m_old;
};

// Replaced by a rename: a link is replaced, not followed, and no temporary file is left. The
// photo's zp.bmp is exactly 0600; the kit's state files keep mkstemp's mode.
TEST(PrivateFileReplace, ALinkIsReplacedAndTheModeIsAsAsked) {
    UmaskGuard mask(0277); // takes the owner's write bit too
    for (const bool exact : {true, false}) {
        SCOPED_TRACE(exact ? "exact mode" : "mkstemp's mode");
        fs::remove_all("zp.bmp");
        fs::remove_all("target");
        makeFile("target", "kept", fs::perms(0644));
        fs::create_symlink("target", "zp.bmp");
        privatefile::Replace how;
        how.exactMode = exact;
        ASSERT_TRUE(privatefile::replaceByRename("zp.bmp", kData.data(), kData.size(), how));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("zp.bmp")));
        EXPECT_EQ(readFile("zp.bmp"), kData);
        EXPECT_EQ(modeOf("zp.bmp"), exact ? 0600u : 0400u);
        EXPECT_EQ(readFile("target"), "kept");
        EXPECT_EQ(entries(), 2) << "a temporary file was left";
    }
}

TEST(PrivateFileReplace, AFileThatCannotBeMadeLeavesTheOldOne) {
    makeFile("state", "old", fs::perms(0600));
    fs::create_directory("state.dir");
    // A name in a folder that does not exist: not even the temporary file can be made.
    EXPECT_FALSE(privatefile::replaceByRename("missing/state", kData.data(), kData.size()));
    // A directory under the name: the rename is refused and the temporary file removed.
    EXPECT_FALSE(privatefile::replaceByRename("state.dir", kData.data(), kData.size()));
    EXPECT_TRUE(fs::is_directory("state.dir"));
    EXPECT_EQ(readFile("state"), "old");
    EXPECT_EQ(entries(), 2) << "a temporary file was left";
}

} // namespace
