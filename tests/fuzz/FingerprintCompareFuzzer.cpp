// Fuzz target: one verification pass against a card fingerprint block of any length (the
// whole input). The virtual scanner holds a finger; the scripted qualities 60 then 10 make
// the pass capture a good image in its first cycle and see the finger lifted in its second,
// so every input goes through StartCompare and Compare(), whose matcher meets the two
// random templates (those that look like ours get a valid checksum, so their random
// minutiae meet the matcher's alignment, pairing and overlap code). The pass must end with one
// finger number of the block's two templates, a score from 0 to 1 (0 when no template is present)
// and one match per present template.
#include "VirtualAlgorithm.h"
#include "VirtualScanner.h"
#include "fingerprint/FP.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The test seam: no pause between cycles.
class QuickFP : public FP {
public:
    QuickFP() : FP(std::chrono::milliseconds(0), nullptr) {}
};

struct Outcome {
    std::atomic<int> fingers{0};
    std::atomic<int> finger{-1};
    std::atomic<int> scores{0};
    std::atomic<float> score{-1.0f};
};

QuickFP *g_fp = nullptr;
Outcome g_outcome;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "fingerprint compare fuzz: %s\n", what);
    std::abort();
}

int fingerNumber(unsigned char code) {
    return code >= 11 && code <= 20 ? code - 10 : code == 97 ? 11 : code == 98 ? 12 : 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_fp = new QuickFP;
    if (g_fp->InitDevice() != 0)
        fail("the virtual scanner and algorithm did not start");
    vscanner_place_synthetic_finger(7, 90);
    QObject::connect(
        g_fp, &FP::FPNoSignal, g_fp,
        [](int finger) {
            g_outcome.finger = finger;
            ++g_outcome.fingers;
        },
        Qt::DirectConnection);
    QObject::connect(
        g_fp, &FP::FPScoreSignal, g_fp,
        [](float score) {
            g_outcome.score = score;
            ++g_outcome.scores;
        },
        Qt::DirectConnection);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    const int qualities[] = {60, 10};
    valgo_script_qualities(qualities, 2);
    g_outcome.fingers = 0;
    g_outcome.scores = 0;
    const int matchesBefore = valgo_call_count("FP_ImageMatch");

    // A template whose header looks like ours gets its checksum made right, so that random
    // minutiae reach the matcher instead of stopping at the checksum.
    std::vector<std::uint8_t> input(data, data + size);
    // Every template version: 4-byte records (up to 126), 7-byte records with ridge counts (up
    // to 72), and those followed by a count of 4-byte records of secondary minutiae.
    for (std::size_t off : {std::size_t(0), std::size_t(512)}) {
        const std::uint8_t version = off + 8 <= size ? input[off + 2] : 0;
        if (off + 8 > size || input[off] != 'F' || input[off + 1] != 'S' || version < 1 ||
            version > 3)
            continue;
        const std::size_t record = version == 1 ? 4 : 7;
        const std::size_t n = input[off + 3];
        std::size_t end = off + 8 + record * n;
        if (n > (version == 1 ? 126u : 72u) || end > size)
            continue;
        if (version == 3 && end < off + 512) {
            if (end >= size)
                continue;
            end += 1 + 4 * std::size_t(input[end]);
            if (end > off + 512 || end > size)
                continue;
        }
        unsigned sum = unsigned(n);
        for (std::size_t i = off + 8; i < end; ++i)
            sum += input[i];
        input[off + 7] = std::uint8_t(sum & 0xFF);
    }
    data = input.data();

    const int len = static_cast<int>(size);
    if (g_fp->StartCompare(reinterpret_cast<const char *>(data), len) != 0)
        fail("pass refused");
    g_fp->wait();

    unsigned char block[1024] = {};
    if (size > 0) // an empty vector's data() may be null
        std::memcpy(block, data, size < sizeof block ? size : sizeof block);
    const bool present[2] = {block[4] == 1, block[512 + 4] == 1};
    const int numbers[2] = {fingerNumber(block[5]), fingerNumber(block[512 + 5])};
    const float score = g_outcome.score;
    if (g_outcome.fingers != 1 || g_outcome.scores != 1)
        fail("pass did not end with one finger and one score");
    if (g_outcome.finger != numbers[0] && g_outcome.finger != numbers[1])
        fail("finger number of neither template");
    if (!std::isfinite(score) || score < 0.0f || score > 1.0f)
        fail("score outside 0 to 1");
    if (!present[0] && !present[1] && (score != 0.0f || g_outcome.finger != numbers[0]))
        fail("no template present, yet not the first finger at 0");
    if (valgo_call_count("FP_ImageMatch") - matchesBefore != present[0] + present[1])
        fail("not one match per present template");
    return 0;
}
