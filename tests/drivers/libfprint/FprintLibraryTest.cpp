// The adapter finds libfprint at run time: loading it pulls nothing of libfprint in, and a
// system without libfprint gets a message instead of a library that does not load.
#include "FprintLibrary.h"

#include "LivescanFprint.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

TEST(FprintLibraryTest, TheAdapterLoadsWithoutLibfprint) {
    void *adapter = dlopen(FPRCAP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(adapter, nullptr) << dlerror();
    EXPECT_EQ(dlopen("libfprint-2.so.2", RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "loading the adapter loaded libfprint";
    EXPECT_NE(dlsym(adapter, "LIVESCAN_Init"), nullptr);
    EXPECT_EQ(dlsym(adapter, "fitToFrame"), nullptr) << "only LIVESCAN_* leave the library";
    dlclose(adapter);
}

TEST(FprintLibraryTest, AMissingLibraryOrEntryIsSaid) {
    fprcap::FprintLibrary table;
    std::string error;
    EXPECT_FALSE(fprcap::bindFprint("libfprint-absent.so.2", table, error));
    EXPECT_EQ(error.rfind("libfprint is not installed (", 0), 0u) << error;

    // A library that loads but is not libfprint: every entry it lacks is named.
    error.clear();
    EXPECT_FALSE(fprcap::bindFprint("libdl.so.2", table, error));
    EXPECT_NE(error.find("lacks fp_context_new"), std::string::npos) << error;

    error.clear();
    EXPECT_TRUE(fprcap::bindFprint("libfprint-2.so.2", table, error)) << error;
}

} // namespace
