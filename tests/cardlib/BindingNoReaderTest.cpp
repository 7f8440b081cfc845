// Run without any sdtapi_x64 on the library path.
#include "CardLibLoader.h"

#include <sys/stat.h>

namespace cardlib_test {
namespace {

bool exists(const char *path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

void touch(const char *path) {
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next call.
    std::ofstream(path) << "stale";
}

TEST(BindingNoReader, LogsOneLineWithoutSourceContext) {
    CardLibApi api;
    const auto messages = CardLibLoader::loadCatchingMessages(api);
    // One line for the whole library, not one for each entry that could not be bound.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, QtDebugMsg);
    EXPECT_EQ(messages[0].text, "Load sdtapi.dll false");
    EXPECT_FALSE(messages[0].hasContext);
}

TEST(BindingNoReader, LineReachesStderrThroughQtsDefaultOutput) {
    CardLibApi api;
    EXPECT_EQ(CardLibLoader::loadCatchingStderr(api), "Load sdtapi.dll false\n");
}

TEST(BindingNoReader, ExportsStayCallableAndFail) {
    CardLibApi api;
    CardLibLoader::loadCatchingMessages(api);
    EXPECT_FALSE(api.readerInit(1001));
    // Planted so that their absence afterwards proves the failed read removed them.
    touch("zp.bmp");
    touch("fp.dat");
    EXPECT_EQ(api.readIdCard(1001), -4);
    EXPECT_FALSE(exists("zp.bmp"));
    EXPECT_FALSE(exists("fp.dat"));
    EXPECT_EQ(api.get(), 0);
    EXPECT_EQ(api.getCertificatesType(), -1);
    // The marker shows that a failed getName leaves the caller's buffer alone.
    char name[24] = {'x'};
    EXPECT_FALSE(api.getName(name, 24));
    EXPECT_EQ(name[0], 'x');
    // Planted again, because readerFree must remove them too, even though no reader was opened.
    touch("zp.bmp");
    touch("fp.dat");
    api.readerFree(1001);
    EXPECT_FALSE(exists("zp.bmp"));
    EXPECT_FALSE(exists("fp.dat"));
}

} // namespace
} // namespace cardlib_test
