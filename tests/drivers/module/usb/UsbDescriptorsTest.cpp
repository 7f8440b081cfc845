// Recognising a module from the raw descriptors sysfs shows, as the udev helper does.
#include "UsbDescriptors.h"
#include "Emulation.h"
#include "WorkDirListener.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

using moduledriver::hasModuleInterface;

namespace {

using Bytes = std::vector<std::uint8_t>;

// 18 bytes, the first being the length and the second the type (1). Two-byte fields are
// little-endian: 0, 4 is vendor 0x0400 and 1, 0 is product 0x0001.
Bytes device() {
    return {18, 1, 0x10, 0x01, 0, 0, 0, 64, 0, 4, 1, 0, 0, 1, 0, 0, 0, 1};
}
// The interface count stays 1 even where a case adds a second interface, so the expected results
// hold only for a walk that goes by each descriptor's own length byte.
Bytes configuration(std::uint8_t value = 1) {
    return {9, 2, 0, 0, 1, value, 0, 0x80, 50};
} // total length unused here
Bytes interface(std::uint8_t number, std::uint8_t alt, std::uint8_t endpoints) {
    return {9, 4, number, alt, endpoints, 0xff, 0, 0, 0};
}
// Bit 7 of the address is the direction: 0x81 and 0x85 carry data to the host, 0x02 and 0x06 from
// it. Type 2 is bulk, 3 is interrupt.
Bytes endpoint(std::uint8_t address, std::uint8_t type = 2) {
    return {7, 5, address, type, 64, 0, 0};
}
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// 18 + 9 + 9 + 4 * 7 = 64 bytes, with all four bulk endpoints under one interface setting.
const Bytes kModule = join({device(), configuration(), interface(0, 0, 4), endpoint(0x02),
                            endpoint(0x06), endpoint(0x81), endpoint(0x85)});

// The four endpoints must be bulk and belong to one interface setting, in whatever order; a new
// interface or configuration descriptor starts the count afresh. Cutting 3 bytes leaves 61: the
// last endpoint still shows its address and type but is shorter than its stated 7, so it must not
// count. A zero length would keep a walk on the same spot for ever, so it has to end the search
// even with a whole module behind it.
TEST(UsbDescriptors, RecognisesTheModuleInterfaceOnly) {
    const struct {
        const char *what;
        Bytes bytes;
        bool module;
    } cases[] = {
        {"the module", kModule, true},
        {"in alternate setting 1",
         join({device(), configuration(), interface(0, 0, 0), interface(0, 1, 4), endpoint(0x85),
               endpoint(0x81), endpoint(0x06), endpoint(0x02)}),
         true},
        {"behind a class-specific descriptor",
         join({device(), configuration(), interface(0, 0, 4), Bytes{4, 0x24, 1, 2}, endpoint(0x02),
               endpoint(0x06), endpoint(0x81), endpoint(0x85)}),
         true},
        {"in the second interface",
         join({device(), configuration(), interface(0, 0, 1), endpoint(0x83, 3), interface(1, 0, 4),
               endpoint(0x02), endpoint(0x06), endpoint(0x81), endpoint(0x85)}),
         true},
        {"a hub", join({device(), configuration(), interface(0, 0, 1), endpoint(0x81, 3)}), false},
        {"two of the four",
         join({device(), configuration(), interface(0, 0, 2), endpoint(0x02), endpoint(0x81)}),
         false},
        {"0x85 an interrupt endpoint",
         join({device(), configuration(), interface(0, 0, 4), endpoint(0x02), endpoint(0x06),
               endpoint(0x81), endpoint(0x85, 3)}),
         false},
        {"split over two interfaces",
         join({device(), configuration(), interface(0, 0, 2), endpoint(0x02), endpoint(0x06),
               interface(1, 0, 2), endpoint(0x81), endpoint(0x85)}),
         false},
        {"split over two configurations",
         join({device(), configuration(), interface(0, 0, 2), endpoint(0x02), endpoint(0x06),
               configuration(), endpoint(0x81), endpoint(0x85)}),
         false},
        {"cut inside the last endpoint", Bytes(kModule.begin(), kModule.end() - 3), false},
        {"a zero length first", join({Bytes{0, 5}, kModule}), false},
        {"nothing", Bytes{}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hasModuleInterface(c.bytes.data(), c.bytes.size()), c.module);
    }
}

// Only the configuration the device is in counts: a module interface in another one is not
// what the driver would use.
TEST(UsbDescriptors, OnlyTheActiveConfigurationCounts) {
    const Bytes second =
        join({device(), configuration(1), interface(0, 0, 1), endpoint(0x81, 3), configuration(2),
              interface(0, 0, 4), endpoint(0x02), endpoint(0x06), endpoint(0x81), endpoint(0x85)});
    // With no configuration value given, an interface in any configuration is enough.
    EXPECT_TRUE(hasModuleInterface(second.data(), second.size()));
    EXPECT_FALSE(hasModuleInterface(second.data(), second.size(), 1));
    EXPECT_TRUE(hasModuleInterface(second.data(), second.size(), 2));
    EXPECT_TRUE(hasModuleInterface(kModule.data(), kModule.size(), 1));
}

// The helper as a udev rule runs it: the device's sysfs folder in, an environment line out.
std::string probe(const std::string &folder) {
    // popen() hands over stdout alone, so stderr is merged in for the error text to be seen. The
    // quotes keep a folder with spaces as one argument.
    const std::string command =
        readerdesk::test::programCommand(READERDESK_USB_PROBE) + " '" + folder + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    // A line longer than 255 characters comes in several pieces, which the appending joins again.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    const int status = pclose(pipe);
    // The status follows the output directly, so a silent run gives just "exit 0".
    return out + "exit " + std::to_string(WEXITSTATUS(status));
}

TEST(UsbProbe, PrintsTheModuleMarkForUdev) {
    const std::string dir = readerdesk::test::workDir();
    // The sysfs files of a device: its descriptors and its active configuration ("" while
    // it is not configured).
    const auto write = [&](const std::string &name, const Bytes &bytes, const char *active) {
        // A failed ASSERT here leaves only the lambda, not the test.
        ASSERT_EQ(system(("mkdir -p '" + dir + "/" + name + "'").c_str()), 0);
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before the helper runs.
        std::ofstream(dir + "/" + name + "/descriptors", std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        std::ofstream(dir + "/" + name + "/bConfigurationValue") << active;
    };
    write("module", kModule, "1\n");
    write("hub", join({device(), configuration(), interface(0, 0, 1), endpoint(0x81, 3)}), "1\n");
    write("unconfigured", kModule, "\n");
    // The descriptors hold only configuration 1, so an active value of 2 matches nothing.
    write("other-configuration", kModule, "2\n");

    EXPECT_EQ(probe(dir + "/module"), "READERDESK_MODULE=1\nexit 0");
    // A device that is no module is not a failure: no output, status 0.
    EXPECT_EQ(probe(dir + "/hub"), "exit 0");
    EXPECT_EQ(probe(dir + "/unconfigured"), "exit 0");
    EXPECT_EQ(probe(dir + "/other-configuration"), "exit 0");
    const std::string missing = probe(dir + "/missing");
    EXPECT_NE(missing.find("cannot read"), std::string::npos) << missing;
    // "exit " and at least one digit always end the text, so it is never shorter than the 6
    // characters taken.
    EXPECT_EQ(missing.substr(missing.size() - 6), "exit 2");
}

} // namespace
