// PimGetBmp with a DLL_File that loads but lacks unpack.
#include "PhotoDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <dlfcn.h>

namespace {

TEST(PimGetBmpNoUnpack, MissingEntryIsNeverCalled) {
    std::vector<unsigned char> photo(PIMGETBMP_PHOTO_SIZE, 0);
    std::vector<unsigned char> bitmap(40000, 0xA5);
    int bitmapLength = 12345;
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(PimGetBmp(photo.data(), PIMGETBMP_PHOTO_SIZE, bitmap.data(), &bitmapLength),
                  PIMGETBMP_NO_DECODER)
            << "call " << call;
        EXPECT_EQ(bitmapLength, 12345);
        EXPECT_EQ(std::count(bitmap.begin(), bitmap.end(), 0xA5), 40000);
    }
    EXPECT_FALSE(std::filesystem::exists("zp.bmp"));

    // The library that was loaded is the one without unpack (the kit behind it has one).
    void *loaded = ::dlopen("libDLL_File.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(loaded, nullptr) << "PimGetBmp did not load the decoder";
    EXPECT_EQ(::dlsym(loaded, "unpack"), nullptr);
    EXPECT_NE(::dlsym(loaded, "vphoto_reset"), nullptr);
    ::dlclose(loaded);
}

} // namespace
