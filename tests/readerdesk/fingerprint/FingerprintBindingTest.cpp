// Binding the two fingerprint libraries with one library, or one entry, missing. Built once
// for every library path in the table; BINDING_VARIANT names the row of this build.
#include "DeviceKit.h"

#include "fingerprint/FP.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Variant {
    const char *name;
    std::vector<std::string> log; // the lines binding writes, in order
    int initResult;
    int scannerInits; // LIVESCAN_Init calls made by InitDevice
    int algorithmBegins;
};

const Variant Variants[] = {
    {"kit", {}, 0, 1, 1},
    {"none", {"Load ID_Fpr.dll false", "Load ID_FprCap.dll false"}, -1, 0, 0},
    {"scanner-only", {"Load ID_Fpr.dll false"}, -2, 1, 0},
    {"algorithm-only", {"Load ID_FprCap.dll false"}, -1, 0, 0},
    {"algorithm-no-genfeature2", {"FP_GenFeatureFromEmpty2 load false"}, 0, 1, 1},
    {"algorithm-no-begin", {"FP_Begin load false"}, -2, 1, 0},
    {"algorithm-no-imagematch", {"FP_ImageMatch load false"}, -2, 1, 0},
    {"scanner-no-init", {"LIVESCAN_Init load false"}, -1, 0, 0},
    {"scanner-no-setbufferempty", {"LIVESCAN_SetBufferEmpty load false"}, -1, 0, 0},
};

const Variant &thisVariant() {
    for (const Variant &v : Variants)
        if (std::strcmp(v.name, BINDING_VARIANT) == 0)
            return v;
    throw std::logic_error("no row for " BINDING_VARIANT);
}

TEST(FingerprintBinding, LogsWhatIsMissingAndStartsOnlyWithEverythingItCalls) {
    const Variant &v = thisVariant();
    DeviceKit kit;
    LogCapture log;
    {
        FP fp;
        EXPECT_EQ(log.lines(), v.log);
        EXPECT_EQ(fp.InitDevice(), v.initResult);
        EXPECT_EQ(kit.scannerCalls("LIVESCAN_Init"), v.scannerInits);
        EXPECT_EQ(kit.algorithmCalls("FP_Begin"), v.algorithmBegins);

        const std::vector<unsigned char> block = cardBlock(11, true, 12, true);
        int fpSignals = 0;
        QObject::connect(&fp, &FP::FPSignal, [&](int) { ++fpSignals; });
        const int started =
            fp.StartCompare(reinterpret_cast<const char *>(block.data()), int(block.size()));
        EXPECT_EQ(started, v.initResult == 0 ? 0 : -1);
        EXPECT_EQ(fpSignals, v.initResult == 0 ? 1 : 0);
        fp.StopCompare();
        fp.FreeDevice();
        fp.FreeDevice();
    }
    const int released = v.initResult == 0 ? 1 : 0;
    EXPECT_EQ(kit.algorithmCalls("FP_End"), released);
    EXPECT_EQ(kit.scannerCalls("LIVESCAN_Close"), released);
    EXPECT_EQ(log.lines(), v.log); // nothing more is logged
}

} // namespace
