// What the libfprint adapter costs, as Markdown table rows (the format of scripts/bench), on
// libfprint's own virtual image device: the time from an image entering libfprint to the
// station's frame showing it, and the processor time while the station waits for a finger
// (a frame asked for every 200 ms, as the station does). Figures only: nothing here fails on
// a time.
//   readerdesk-bench-scanner [--images N] [--idle-seconds S] [--prints DIR]
// Without --prints the images are synthetic impressions; with it, the folder's prints (TIFF,
// PNG, PGM: what Qt reads), fed at their own size.
#include "BenchReport.h"
#include "FrameFit.h"
#include "VirtualImageFeeder.h"

#include "LivescanFprint.h"
#include <livescan.h>

#include "fpsim/Impression.h"

#include <QDir>
#include <QImage>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Print {
    std::vector<std::uint8_t> grey;
    int width = 0;
    int height = 0;
};

std::vector<Print> loadPrints(const std::string &dir, int count) {
    std::vector<Print> prints;
    const QDir folder(QString::fromStdString(dir));
    for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
        if (int(prints.size()) == count)
            break;
        QImage image(folder.filePath(name));
        if (image.isNull())
            continue;
        image = image.convertToFormat(QImage::Format_Grayscale8);
        Print p{{}, image.width(), image.height()};
        for (int y = 0; y < image.height(); ++y)
            p.grey.insert(p.grey.end(), image.constScanLine(y), image.constScanLine(y) + p.width);
        prints.push_back(std::move(p));
    }
    return prints;
}

std::vector<Print> syntheticPrints(int count) {
    std::vector<Print> prints;
    for (int i = 0; i < count; ++i) {
        const auto master = fpsim::generateMaster(100 + i, fpsim::FingerClass(i % 5));
        const auto image = fpsim::renderImpression(master, fpsim::randomImpressionParams(i), i);
        prints.push_back({image.pixels, fpsim::kImageWidth, fpsim::kImageHeight});
    }
    return prints;
}

bool blank(const std::vector<unsigned char> &frame) {
    return std::all_of(frame.begin(), frame.end(),
                       [](unsigned char v) { return v == FPRCAP_EMPTY_GREY; });
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double percentile90(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, v.size() * 9 / 10)];
}

} // namespace

int main(int argc, char **argv) {
    int images = 20;
    double idleSeconds = 20;
    std::string printsDir;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--images"))
            images = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--idle-seconds"))
            idleSeconds = std::max(1.0, std::atof(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--prints"))
            printsDir = argv[i + 1];
    }
    const std::vector<Print> prints =
        printsDir.empty() ? syntheticPrints(images) : loadPrints(printsDir, images);
    if (prints.empty()) {
        std::fprintf(stderr, "no readable prints in %s\n", printsDir.c_str());
        return 1;
    }
    char dir[] = "/tmp/readerdesk-bench-scanner-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const std::string socketPath = std::string(dir) + "/virtual-image";
    setenv("FP_VIRTUAL_IMAGE", socketPath.c_str(), 1);
    unsetenv("READERDESK_FPRINT_DEVICE");
    if (LIVESCAN_Init() != FPRCAP_OK) {
        std::fprintf(stderr, "LIVESCAN_Init failed on libfprint's virtual image device\n");
        return 1;
    }
    fprcap::sim::VirtualImageFeeder feeder;
    std::string error;
    if (!feeder.connect(socketPath, 5000, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<unsigned char> frame(FPRCAP_IMAGE_SIZE);
    auto station = [&] {
        LIVESCAN_BeginCapture(0);
        LIVESCAN_GetFPRawData(0, frame.data());
        LIVESCAN_EndCapture(0);
    };

    // Waiting for a finger: the station's cycle, nothing on the sensor.
    const double cpu0 = bench::seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double wall0 = bench::monotonicSeconds();
    while (bench::monotonicSeconds() - wall0 < idleSeconds) {
        station();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double idleShare = (bench::seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) /
                             (bench::monotonicSeconds() - wall0) * 100.0;

    // Image to frame: sent with libfprint reporting the finger around it, the frame asked
    // for every millisecond until it shows the image; then the hold runs out.
    std::vector<double> latencies, processor;
    int lost = 0;
    for (const Print &p : prints) {
        const double cpuSent = bench::seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double sent = bench::monotonicSeconds();
        feeder.sendImage(p.grey.data(), p.width, p.height);
        bool shown = false;
        while (!shown && bench::monotonicSeconds() - sent < 2.0) {
            station();
            shown = !blank(frame);
            if (!shown)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (shown) {
            latencies.push_back((bench::monotonicSeconds() - sent) * 1000.0);
            processor.push_back((bench::seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuSent) * 1000.0);
        } else
            ++lost; // libfprint found no minutiae and asked for another touch
        std::this_thread::sleep_for(std::chrono::milliseconds(FPRCAP_HOLD_MS + 100));
    }
    LIVESCAN_Close();
    feeder.disconnect();
    rmdir(dir);

    // The adapter's own share: scaling and cutting one image into the frame.
    std::vector<double> cuts;
    std::vector<std::uint8_t> cut;
    for (const Print &p : prints) {
        const double t0 = bench::threadCpuSeconds();
        fprcap::fitToFrame(fprcap::SensorImage{p.grey.data(), p.width, p.height, 0.0},
                           FPRCAP_EMPTY_GREY, cut);
        cuts.push_back((bench::threadCpuSeconds() - t0) * 1000.0);
    }

    const std::string source =
        printsDir.empty() ? "synthetic 256 x 360 impressions" : "prints of " + printsDir;
    const double m = median(latencies);
    bench::printRow(
        "Scanner adapter: image into libfprint to the station's frame, median",
        bench::format("%.1f ms", m), "<= 50 ms", bench::met(!latencies.empty() && m <= 50.0),
        std::to_string(latencies.size()) + " " + source +
            " on libfprint's virtual image device (p90 " +
            bench::format("%.1f ms", percentile90(latencies)) + ", " + std::to_string(lost) +
            " refused by libfprint); frame asked for every 1 ms");
    bench::printRow("Scanner adapter: processor time from an image into libfprint to the frame, "
                    "median",
                    bench::format("%.1f ms", median(processor)), "-", "-",
                    "the same images, the whole process: libfprint's own minutiae detection on "
                    "every capture, the adapter's cut (" +
                        bench::format("%.2f ms", median(cuts)) +
                        " median) and the frames asked for meanwhile");
    bench::printRow(
        "Scanner adapter: processor time waiting for a finger",
        bench::format("%.3f %% of a core", idleShare), "<= 0.2 %", bench::met(idleShare <= 0.2),
        bench::format("%.0f s", idleSeconds) +
            " with the device open, a frame asked for every 200 ms as the station does");
    return 0;
}
