// Binding the two fingerprint libraries with one library, or one entry, missing. One test
// program, run with each library path of tests/readerdesk/fingerprint/CMakeLists.txt:
// BINDING_VARIANT in the environment names the library path, MISSING_ENTRY the entry that
// its fault variant lacks.
#include "DeviceKit.h"
#include "LogCapture.h"

#include "fingerprint/FP.h"

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

struct Variant {
    std::string name;
    std::vector<std::string> log; // the lines binding writes, in order
    int initResult;
    int scannerInits; // LIVESCAN_Init calls made by InitDevice
    int algorithmBegins;
};

const Variant WholeLibraries[] = {
    {"kit", {}, 0, 1, 1},
    {"none", {"Load ID_Fpr.dll false", "Load ID_FprCap.dll false"}, -1, 0, 0},
    {"scanner-only", {"Load ID_Fpr.dll false"}, -2, 1, 0},
    {"algorithm-only", {"Load ID_FprCap.dll false"}, -1, 0, 0},
};

// Entries that starting, a pass or releasing call: without one, the side counts as failed
// to start. Any other entry missing is logged and changes nothing, which the whole pass run
// with it missing shows.
const std::set<std::string> ScannerCalls = {"LIVESCAN_Init",         "LIVESCAN_Close",
                                            "LIVESCAN_BeginCapture", "LIVESCAN_GetFPRawData",
                                            "LIVESCAN_EndCapture",   "LIVESCAN_SetBufferEmpty"};
const std::set<std::string> AlgorithmCalls = {"FP_Begin", "FP_ImageMatch", "FP_GetQualityScore",
                                              "FP_End"};

std::string env(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

Variant thisVariant() {
    const std::string name = env("BINDING_VARIANT");
    for (const Variant &v : WholeLibraries)
        if (v.name == name)
            return v;
    const std::string entry = env("MISSING_ENTRY");
    if (entry.empty())
        throw std::logic_error("no row for " + name + " and no MISSING_ENTRY");
    const std::vector<std::string> log = {entry + " load false"};
    if (ScannerCalls.count(entry))
        return {name, log, -1, 0, 0};
    if (AlgorithmCalls.count(entry))
        return {name, log, -2, 1, 0};
    return {name, log, 0, 1, 1};
}

// FP with a short pause between capture cycles, so that a whole pass takes little time.
class QuickFP : public FP {
public:
    QuickFP() : FP(std::chrono::milliseconds(2), nullptr) {}
};

TEST(FingerprintBinding, LogsWhatIsMissingAndStartsOnlyWithEverythingItCalls) {
    const Variant v = thisVariant();
    DeviceKit kit;
    LogCapture log;
    {
        QuickFP fp;
        EXPECT_EQ(log.lines(), v.log);
        EXPECT_EQ(fp.InitDevice(), v.initResult);
        EXPECT_EQ(kit.scannerCalls("LIVESCAN_Init"), v.scannerInits);
        EXPECT_EQ(kit.algorithmCalls("FP_Begin"), v.algorithmBegins);

        // Recorded on the pass's thread, as emitted.
        std::atomic<int> started{0}, captured{0}, scored{0};
        QObject::connect(
            &fp, &FP::FPSignal, &fp,
            [&](int status) {
                if (status == FP::Started)
                    ++started;
                else if (status == FP::Captured)
                    ++captured;
            },
            Qt::DirectConnection);
        QObject::connect(
            &fp, &FP::FPScoreSignal, &fp, [&](float) { ++scored; }, Qt::DirectConnection);

        if (v.initResult == FP::DeviceReady) {
            // A whole pass, from a good capture and the lifted finger to the score: a pass
            // that called an entry the start-up check does not require would meet the
            // missing one here.
            kit.scriptQualities({60, 10});
            kit.scriptMatchScore(11, 0.9f);
            const std::vector<unsigned char> block = cardBlock(11, true, 12, true);
            ASSERT_EQ(
                fp.StartCompare(reinterpret_cast<const char *>(block.data()), int(block.size())),
                FP::PassStarted);
            ASSERT_TRUE(QTest::qWaitFor([&] { return scored > 0; }, 30000));
            EXPECT_EQ(captured, 1);
            EXPECT_TRUE(fp.wait(30000));
            EXPECT_EQ(started, 1);
        } else {
            const std::vector<unsigned char> block = cardBlock(11, true, 12, true);
            EXPECT_EQ(
                fp.StartCompare(reinterpret_cast<const char *>(block.data()), int(block.size())),
                FP::DeviceNotReady);
            EXPECT_EQ(started, 0);
            EXPECT_EQ(kit.scannerCalls("LIVESCAN_BeginCapture"), 0);
        }
        fp.StopCompare();
        fp.FreeDevice();
        fp.FreeDevice();
    }
    const int released = v.initResult == FP::DeviceReady ? 1 : 0;
    EXPECT_EQ(kit.algorithmCalls("FP_End"), released);
    EXPECT_EQ(kit.scannerCalls("LIVESCAN_Close"), released);
    EXPECT_EQ(log.lines(), v.log); // nothing more is logged
}

} // namespace
