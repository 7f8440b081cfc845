/*
 * Steers the virtual scanner and algorithm through control functions looked up by name in
 * libraries the kit opens itself. Each lookup goes through symbol(), which fails the running test
 * when a name is not found; the caller then skips the call. Since dlopen returns the copy already
 * loaded in the process, settings made here act on the state its other users see.
 */
#include "DeviceKit.h"

#include <fpr.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

// A failed dlopen only leaves a null handle; the test fails later, when symbol() is asked for
// something from it.
DeviceKit::DeviceKit()
    : m_scanner(dlopen("libID_FprCap.so", RTLD_NOW)),
      m_algorithm(dlopen("libID_Fpr.so", RTLD_NOW)) {}

DeviceKit::~DeviceKit() {
    if (m_scanner)
        dlclose(m_scanner);
    if (m_algorithm)
        dlclose(m_algorithm);
}

void *DeviceKit::symbol(void *library, const char *name) const {
    void *found = library ? dlsym(library, name) : nullptr;
    if (found == nullptr)
        ADD_FAILURE() << name << " is not available";
    return found;
}

// A library that did not load counts as zero calls and does not fail the test; -1 means it loaded
// but lacks the counter.
int DeviceKit::scannerCalls(const char *entry) const {
    if (!m_scanner)
        return 0;
    auto fn = reinterpret_cast<int (*)(const char *)>(symbol(m_scanner, "vscanner_call_count"));
    return fn ? fn(entry) : -1;
}

int DeviceKit::algorithmCalls(const char *entry) const {
    if (!m_algorithm)
        return 0;
    auto fn = reinterpret_cast<int (*)(const char *)>(symbol(m_algorithm, "valgo_call_count"));
    return fn ? fn(entry) : -1;
}

void DeviceKit::forceScannerInit(int result) {
    if (auto fn = reinterpret_cast<void (*)(int)>(symbol(m_scanner, "vscanner_force_init_result")))
        fn(result);
}

void DeviceKit::attachScanner(bool attached) {
    if (auto fn = reinterpret_cast<void (*)(int)>(symbol(m_scanner, "vscanner_set_attached")))
        fn(attached ? 1 : 0);
}

void DeviceKit::forceAlgorithmBegin(int result) {
    if (auto fn = reinterpret_cast<void (*)(int)>(symbol(m_algorithm, "valgo_force_begin_result")))
        fn(result);
}

void DeviceKit::scriptQualities(const std::vector<int> &qualities) {
    if (auto fn = reinterpret_cast<int (*)(const int *, int)>(
            symbol(m_algorithm, "valgo_script_qualities"))) {
        // ASSERT_EQ returns from this function only, so the calling test runs on after a failure.
        ASSERT_EQ(fn(qualities.data(), static_cast<int>(qualities.size())), 0);
    }
}

void DeviceKit::scriptMatchScore(int fingerCode, float score) {
    if (auto fn =
            reinterpret_cast<void (*)(int, float)>(symbol(m_algorithm, "valgo_script_match_score")))
        fn(fingerCode, score);
}

void DeviceKit::placeFinger(unsigned int seed, int contrast) {
    if (auto fn = reinterpret_cast<int (*)(unsigned, int)>(
            symbol(m_scanner, "vscanner_place_synthetic_finger"))) {
        ASSERT_EQ(fn(seed, contrast), 0);
    }
}

void DeviceKit::liftFinger() {
    if (auto fn = reinterpret_cast<void (*)()>(symbol(m_scanner, "vscanner_lift_finger")))
        fn();
}

// The result is 512 bytes long even on failure, and all zeros when either function is missing, so
// its size tells nothing.
std::vector<unsigned char> DeviceKit::enrol(unsigned int seed, int fingerCode) {
    std::vector<unsigned char> image(92160), templ(512);
    auto render = reinterpret_cast<int (*)(unsigned, int, unsigned char *)>(
        symbol(m_scanner, "vscanner_render_finger"));
    auto extract =
        reinterpret_cast<decltype(&FP_FeatureExtract)>(symbol(m_algorithm, "FP_FeatureExtract"));
    if (render && extract) {
        EXPECT_EQ(render(seed, 100, image.data()), 0);
        EXPECT_EQ(extract(0, static_cast<unsigned char>(fingerCode), image.data(), templ.data()),
                  1);
    }
    return templ;
}

int DeviceKit::quality(const std::vector<unsigned char> &image) {
    auto grade =
        reinterpret_cast<decltype(&FP_GetQualityScore)>(symbol(m_algorithm, "FP_GetQualityScore"));
    // Stays 0 when the function is missing.
    unsigned char q = 0;
    if (grade) {
        EXPECT_EQ(grade(image.data(), &q), 1);
    }
    return q;
}

// Bytes other than the flags and codes stay zero. The second template starts at 512, so its flag
// is byte 516 and its code byte 517. A code is written even for a finger marked absent.
std::vector<unsigned char> cardBlock(int firstCode, bool firstPresent, int secondCode,
                                     bool secondPresent) {
    std::vector<unsigned char> block(1024, 0);
    block[4] = firstPresent ? 1 : 0;
    block[5] = static_cast<unsigned char>(firstCode);
    block[512 + 4] = secondPresent ? 1 : 0;
    block[512 + 5] = static_cast<unsigned char>(secondCode);
    return block;
}
