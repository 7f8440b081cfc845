// A card security module as the host sees it on a serial line: the module's side of the
// frame protocol on a pseudo-terminal, serving cards and injecting faults. The host opens
// the stable path linkPath() (a symbolic link to the pty's slave), as it would a
// /dev/ttyUSB0; unplug() closes the pty (the host's line hangs up) and replug() makes a
// new one behind the same path.
#ifndef MODULEDRIVER_SIM_MODULE_H
#define MODULEDRIVER_SIM_MODULE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace moduledriver::sim {

enum class Fault {
    NoCard,        // find answers 0x80 although a card is there
    SelectFails,   // select answers 0x81
    ReadFails,     // read answers 0x41
    Sw3,           // the answer carries the fault's SW3 (and no data)
    BadChecksum,   // CHK of the answer is wrong
    Truncated,     // only the first part of the answer is sent
    Split,         // the answer comes in two pieces 50 ms apart
    Late,          // the answer starts 150 ms late and comes in two pieces 50 ms apart (an
                   // adapter's raised latency timer and a module that answers in pieces)
    Flood,         // bytes without a preamble, without end, until the host's next command
    StatusWord,    // SW1 SW2 other than 00 00
    Garbage,       // bytes (with broken preambles) before the answer
    SlowBytes,     // the answer dribbles out a few bytes at a time
    Silence,       // no answer at all
    OversizeBlock, // a read answer announcing a 300-byte text block
    BadLength,     // an answer whose length field is beyond any answer
};

// "no-card", "select-fails", ... as vmodule --fault takes them; false when unknown.
bool faultByName(const std::string &name, Fault &fault);
const char *faultNames(); // for usage texts

class SimModule {
public:
    explicit SimModule(std::string linkPath);
    ~SimModule();
    SimModule(const SimModule &) = delete;
    SimModule &operator=(const SimModule &) = delete;

    // Creates the pty, points linkPath at it and starts serving. False with a reason.
    bool start(std::string &error);
    void stop();
    const std::string &linkPath() const { return m_linkPath; }

    // A card: the three blocks of a card file (256 text, 1024 photo, 0..1024 fingerprint).
    // Found once per placement, as by a real module: after a read, find fails until the
    // card is lifted and placed again.
    bool placeCard(const std::vector<std::uint8_t> &cardFile);
    bool placeCardFile(const std::string &path, std::string &error);
    void liftCard();

    // The next `times` answers (-1: every answer) to the command CMD `cmd` (0: any) with
    // Para `para` (-1: any) get `fault`; `sw3` is the status for Fault::Sw3. Faults are
    // tried in the order given; each answer gets one at most. For Fault::Sw3 and
    // Fault::StatusWord the answer has no data.
    void addFault(Fault fault, std::uint8_t cmd = 0, int para = -1, int times = -1,
                  std::uint8_t sw3 = 0);

    // Unplugged: the pty is closed and the path removed. Plugged back in: a new pty behind
    // the same path. Both wait until the module has done it.
    void unplug();
    bool replug(std::string &error);

    // Cards placed and lifted by `vdev card` in the state directory `dir` (the virtual
    // reader's side of it, which this module then plays). The module marks the reader's
    // station there once a host has asked for its status, as a station opening its port.
    void watchStateDirectory(const std::string &dir);

    // The module's answer to one whole command frame, for a link other than the pty (a
    // fake USB device): the same cards, state and faults. Faults that shape a byte stream in
    // time (split, slow bytes, garbage before the preamble) leave the answer whole; silence
    // is an empty answer. Needs no start().
    std::vector<std::uint8_t> answer(const std::vector<std::uint8_t> &command);

    // Commands received (CMD, Para), and frames refused for checksum or length.
    int commands(std::uint8_t cmd, std::uint8_t para) const;
    int badFrames() const { return m_badFrames.load(); }
    // Bytes the module put on the line (for the benchmark's line time).
    long long bytesSent() const { return m_bytesSent.load(); }

private:
    struct Impl;
    std::unique_ptr<Impl> m;
    std::string m_linkPath;
    std::atomic<int> m_badFrames{0};
    std::atomic<long long> m_bytesSent{0};
    friend struct Impl;
};

} // namespace moduledriver::sim

#endif
