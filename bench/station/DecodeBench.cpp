// Processor time of the card library per card: QRV_ReadIDCard and every getter of the
// card's type (as the polling thread calls them), over a mix of the three document types,
// on the virtual reader answering at once. Information, with no goal: the user waits for
// the card's bytes on the reader's line, which take a thousand times as long.
//
//   readerdesk-bench-decode [--seconds S]   (S of processor time per figure, default 1)
//
// Figures:
//  - the read as a card costs it: the shipped library's QRV_ReadIDCard with the photo
//    decoded (OpenJPEG) and zp.bmp written, then the getters; beside it the same read with
//    the photo decoder refusing the block at once (file steps and text decoding only);
//  - where the time of the read with the photo refused goes, each part timed alone: the
//    virtual reader's three calls, the photo step (PimGetBmp refused), the text decoder
//    (its source compiled in here, the same code the library links), the getters, and
//    the file steps as what is left; beside them the cost of the cheapest system call on
//    this machine, the floor under every file step.
// The virtual reader's placement of a card before each read is timed apart and taken off.
#include "BenchCards.h"
#include "BenchReport.h"
#include "BenchWorkDir.h"
#include "CardTextDecoder.h"

#include <PhotoDecode.h>
#include <QRV_CARDLIB.h>
#include <VirtualPhotoDecoder.h>
#include <VirtualReader.h>
#include <sdtapi.h>
#include <shell/CardSnapshot.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr int kPort = VREADER_DEFAULT_PORT;
// System calls of the read's file steps, on average over the mix: unlink of zp.bmp and of
// fp.dat for every card, and for two cards in three (types 0 and 1, with templates) fp.dat
// created, made 0600, written and closed.
constexpr double kFileCallsPerBlock = 2.0 + 4.0 * 2.0 / 3.0;

// Keeps the optimiser from dropping work whose result nobody reads.
template <typename T>
void keep(T &value) {
    asm volatile("" : : "r"(&value) : "memory");
}

// Runs `batch` (which does `perBatch` blocks) until `seconds` of this thread's processor
// time have gone by; returns processor seconds per block. `between` runs outside the clock.
double secondsPerBlock(double seconds, int perBatch, const std::function<void()> &batch,
                       const std::function<void()> &between = {}) {
    batch(); // warm up
    double spent = 0.0;
    long blocks = 0;
    while (spent < seconds) {
        if (between)
            between();
        const double t0 = bench::threadCpuSeconds();
        batch();
        spent += bench::threadCpuSeconds() - t0;
        blocks += perBatch;
    }
    return spent / double(blocks);
}

void fail(const char *what) {
    std::fprintf(stderr, "readerdesk-bench-decode: %s\n", what);
    std::exit(1);
}

// The reader's call log grows with every call; a fresh reader between batches keeps
// the benchmark from timing the log's growth.
void freshReader() {
    vreader_reset();
    if (!QRV_ReaderInit(kPort))
        fail("the virtual reader does not open on port 1001");
}

} // namespace

int main(int argc, char **argv) {
    double seconds = 1.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else
            fail("usage: readerdesk-bench-decode [--seconds S]");
    }
    bench::WorkDir workDir;
    freshReader();
    const std::vector<bench::BenchCard> cards = bench::makeBenchCards(true);
    static CardSnapshot snapshot;

    // Decoder + getters. The getters of each type are timed on a card of that type held
    // by the library; the decoder on the three text blocks in turn.
    CardRecord record;
    const double decodeSeconds = secondsPerBlock(seconds / 2, 3000, [&] {
        for (int i = 0; i < 1000; ++i) {
            for (const bench::BenchCard &card : cards) {
                CardTextDecoder::decode(card.text.data(), record);
                keep(record);
            }
        }
    });
    double getterSeconds = 0.0;
    for (const bench::BenchCard &card : cards) {
        if (!bench::placeCard(card) || QRV_ReadIDCard(kPort) != card.type)
            fail("a card does not read as its type");
        getterSeconds += secondsPerBlock(seconds / 6, 1000, [&] {
            for (int i = 0; i < 1000; ++i) {
                fillCardSnapshot(card.type, snapshot);
                keep(snapshot);
            }
        });
    }
    getterSeconds /= double(cards.size());

    // Placement of a card on the virtual reader: the stand-in's work, taken off below.
    const double placeSeconds = secondsPerBlock(seconds / 4, 300, [&] {
        for (int i = 0; i < 100; ++i)
            for (const bench::BenchCard &card : cards)
                bench::placeCard(card);
    });

    auto readMix = [&] {
        for (int i = 0; i < 100; ++i) {
            for (const bench::BenchCard &card : cards) {
                bench::placeCard(card);
                const int status = QRV_ReadIDCard(kPort);
                keep(status);
                fillCardSnapshot(status, snapshot);
            }
        }
    };
    vphoto_force_result(VPHOTO_UNDECODABLE);
    const double textRead = secondsPerBlock(seconds, 300, readMix, freshReader) - placeSeconds;

    // The parts of that read, each alone. The virtual reader: find, select and read of a
    // placed card, as the library calls them.
    const double readerCalls =
        secondsPerBlock(
            seconds / 4, 300,
            [&] {
                unsigned char find[4], select[8], text[256], photo[1024], fingerprint[1024];
                int textLength = 0, photoLength = 0, fpLength = 0;
                for (int i = 0; i < 100; ++i) {
                    for (const bench::BenchCard &card : cards) {
                        bench::placeCard(card);
                        SDT_StartFindIDCard(kPort, find, 1);
                        SDT_SelectIDCard(kPort, select, 1);
                        const int r = SDT_ReadBaseFPMsg(kPort, text, &textLength, photo,
                                                        &photoLength, fingerprint, &fpLength, 1);
                        keep(r);
                    }
                }
            },
            freshReader) -
        placeSeconds;
    // The photo step as the library takes it: a zeroed 40,000-byte bitmap buffer, and the
    // photo block refused by the decoder.
    const double photoStep = secondsPerBlock(seconds / 4, 300, [&] {
        for (int i = 0; i < 100; ++i) {
            for (const bench::BenchCard &card : cards) {
                unsigned char bitmap[PIMGETBMP_BUFFER_SIZE] = {};
                int bitmapLength = 0;
                const int r =
                    PimGetBmp(card.photo.data(), PIMGETBMP_PHOTO_SIZE, bitmap, &bitmapLength);
                keep(r);
                keep(bitmap);
            }
        }
    });
    vphoto_clear_forced();
    const double fileSteps = textRead - readerCalls - photoStep - decodeSeconds - getterSeconds;
    // The cheapest system call there is: the floor under each of the file steps' calls.
    const double syscallFloor = secondsPerBlock(seconds / 4, 1000, [&] {
        for (int i = 0; i < 1000; ++i) {
            const long r = ::syscall(SYS_getppid);
            keep(r);
        }
    });

    const double fullRead = secondsPerBlock(seconds, 300, readMix, freshReader) - placeSeconds;
    QRV_ReaderFree(kPort);

    const std::string mix = "mix of types 0, 1, 2 in turn; ";
    // Information: what a card costs the processor in the library. A user waits for the
    // card's bytes on the reader's line (about 207 ms for a card with fingerprints at
    // 115200 baud), not for this.
    bench::printRow("1 Card read: QRV_ReadIDCard + getters, processor time per card",
                    bench::format("%.1f us", fullRead * 1e6) +
                        bench::format(" (photo refused: %.1f us)", textRead * 1e6),
                    "-", "-",
                    mix +
                        "the shipped libQRV_CARDLIB.so as the polling thread calls it: the "
                        "read with its file steps (zp.bmp and fp.dat removed, fp.dat written "
                        "for types 0 and 1), the JPEG 2000 photo decoded (OpenJPEG in the "
                        "stand-in) and zp.bmp written, its text decoding, then every exported "
                        "getter of the type; in brackets the same with the photo decoder "
                        "refusing the block at once; virtual reader answering at once, its "
                        "card placement (" +
                        bench::format("%.2f us", placeSeconds * 1e6) +
                        ") taken off; processor time of one thread, user and system");
    bench::printRow(
        "1 Card read: where the time of a read with the photo refused goes",
        bench::format("file steps %.2f us", fileSteps * 1e6) +
            bench::format(", virtual reader's calls %.2f us", readerCalls * 1e6) +
            bench::format(", photo step %.2f us", photoStep * 1e6) +
            bench::format(", text decoding %.2f us", decodeSeconds * 1e6) +
            bench::format(", getters %.2f us", getterSeconds * 1e6) +
            bench::format("; one system call at least %.2f us", syscallFloor * 1e6),
        "-", "-",
        mix +
            "each part alone, per card: the reader's find, select and read of a placed "
            "card; PimGetBmp refused, with the library's zeroed 40,000-byte buffer; the "
            "decoder's source built into this program (the code the library links) on the "
            "256-byte text block; the shipped getters into a CardSnapshot; the file steps are "
            "what is left (with the read's own buffer copies, well under a microsecond): 2 "
            "system calls for every read (unlink of zp.bmp and of fp.dat) and 4 more for "
            "types 0 and 1 (fp.dat created, fchmod 0600, written, closed), " +
            bench::format("%.1f a card on average", kFileCallsPerBlock) +
            ", each a file system operation on the working directory's disk; the cheapest "
            "system call (getppid) printed last");
    return 0;
}
