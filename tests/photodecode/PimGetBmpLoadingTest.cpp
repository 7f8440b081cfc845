// DLL_File absent, then present, within one process.
//
// The loader's search path is fixed when a process starts, so the test runs itself again
// with LD_LIBRARY_PATH pointing at an empty directory of its own. That process calls
// PimGetBmp while the directory is empty, then links the virtual decoder into it and
// calls again: the loader looks into the directory on every dlopen.
#include "Emulation.h"
#include "PhotoDecode.h"
#include "VirtualPhotoDecoder.h"
#include "WorkDirListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char *kLateDirVariable = "PIMGETBMP_LATE_DECODER_DIR";

// Runs this very test in a new process whose library path is `dir`; returns its exit code.
int runAgainWithLibraryPath(const std::string &dir) {
    // This program's own file: an emulated one is started through the emulator again.
    std::error_code error;
    std::vector<std::string> words =
        readerdesk::test::programArgv(fs::read_symlink("/proc/self/exe", error).string());
    words.emplace_back("--gtest_filter=PimGetBmpLoading.LoadsDecoderOnceItAppears");
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("LD_LIBRARY_PATH", dir.c_str(), 1);
        ::setenv(kLateDirVariable, dir.c_str(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void absentThenPresent(const fs::path &dir) {
    std::vector<unsigned char> photo(PIMGETBMP_PHOTO_SIZE);
    std::vector<unsigned char> rgb(VPHOTO_RGB_SIZE);
    vphoto_draw_portrait(rgb.data(), 6);
    ASSERT_EQ(vphoto_encode_rgb(rgb.data(), photo.data(), nullptr), VPHOTO_OK);
    std::vector<unsigned char> bitmap(40000, 0xA5);
    int bitmapLength = 12345;

    // Absent: -1 every time, nothing written, nothing loaded.
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(PimGetBmp(photo.data(), PIMGETBMP_PHOTO_SIZE, bitmap.data(), &bitmapLength),
                  PIMGETBMP_NO_DECODER);
        EXPECT_EQ(bitmapLength, 12345);
        EXPECT_EQ(std::count(bitmap.begin(), bitmap.end(), 0xA5), 40000);
    }
    EXPECT_FALSE(fs::exists("zp.bmp"));
    EXPECT_EQ(::dlopen("libDLL_File.so", RTLD_NOW | RTLD_NOLOAD), nullptr);

    // Present: the next call loads it and decodes.
    fs::create_symlink(PHOTO_DECODER_FILE, dir / "libDLL_File.so");
    EXPECT_EQ(PimGetBmp(photo.data(), PIMGETBMP_PHOTO_SIZE, bitmap.data(), &bitmapLength),
              PIMGETBMP_OK);
    EXPECT_EQ(bitmapLength, PIMGETBMP_BITMAP_SIZE);
    EXPECT_EQ(bitmap[0], 'B');
    EXPECT_TRUE(fs::exists("zp.bmp"));
    EXPECT_NE(::dlopen("libDLL_File.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(PimGetBmpLoading, LoadsDecoderOnceItAppears) {
    if (const char *late = std::getenv(kLateDirVariable)) {
        absentThenPresent(late);
        if (!HasFailure())
            std::ofstream(fs::path(late) / "scenario-passed");
        return;
    }
    const fs::path dir = fs::path(readerdesk::test::workDir()) / "devices";
    fs::create_directory(dir);
    EXPECT_EQ(runAgainWithLibraryPath(dir.string()), 0);
    EXPECT_TRUE(fs::exists(dir / "scenario-passed")) << "the scenario did not run to the end";
}

} // namespace
