// What one capture cycle of the station costs on the virtual devices, against its 200 ms
// pause: a live finger placed (its master grown), captures through LIVESCAN_GetFPRawData,
// each graded by FP_GetQualityScore, and the comparison's FP_ImageMatch of both templates.
//   vscanner-capture-cycle-bench [fingers, default 20]
#include "VirtualScanner.h"

#include <fpr.h>
#include <livescan.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    std::vector<double> ms;
    void print(const char *what) {
        std::sort(ms.begin(), ms.end());
        double sum = 0;
        for (double v : ms)
            sum += v;
        std::printf("%-34s mean %6.1f ms   median %6.1f ms   max %6.1f ms   (%zu)\n", what,
                    sum / ms.size(), ms[ms.size() / 2], ms.back(), ms.size());
    }
};

} // namespace

int main(int argc, char **argv) {
    const int fingers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    vscanner_reset();
    if (LIVESCAN_Init() != 1 || FP_Begin() != 1)
        return 1;
    Figures place, firstCapture, capture, grade, match;
    std::vector<unsigned char> image(VSCANNER_IMAGE_SIZE), templ(512);
    for (int f = 0; f < fingers; ++f) {
        const unsigned seed = 5000 + static_cast<unsigned>(f);
        vscanner_render_finger(seed, 100, image.data());
        FP_FeatureExtract(0, 11, image.data(), templ.data());
        auto start = Clock::now();
        vscanner_place_live_finger(seed + 1000000, f % 5, static_cast<unsigned>(f));
        place.ms.push_back(msSince(start));
        for (int c = 0; c < VSCANNER_SETTLE_CAPTURES + 3; ++c) {
            start = Clock::now();
            LIVESCAN_BeginCapture(0);
            LIVESCAN_GetFPRawData(0, image.data());
            LIVESCAN_EndCapture(0);
            (c == 0 ? firstCapture : capture).ms.push_back(msSince(start));
            unsigned char q = 0;
            start = Clock::now();
            FP_GetQualityScore(image.data(), &q);
            grade.ms.push_back(msSince(start));
        }
        float score = 0;
        start = Clock::now();
        FP_ImageMatch(image.data(), templ.data(), &score);
        match.ms.push_back(msSince(start));
    }
    std::printf("%d live fingers, %d captures each\n", fingers, VSCANNER_SETTLE_CAPTURES + 3);
    place.print("place (grow the master)");
    firstCapture.print("first capture");
    capture.print("later captures");
    grade.print("FP_GetQualityScore");
    match.print("FP_ImageMatch (one template)");
    return 0;
}
