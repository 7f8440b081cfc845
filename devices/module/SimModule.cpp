#include "SimModule.h"

#include "Frame.h"

#include "ReaderStateWatch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace moduledriver::sim {

namespace {

constexpr std::size_t kCardMin = kTextMax + kPhotoMax;
constexpr std::size_t kCardMax = kCardMin + kFingerprintMax;

struct NamedFault {
    const char *name;
    Fault fault;
};
constexpr NamedFault kFaultNames[] = {
    {"no-card", Fault::NoCard},
    {"select-fails", Fault::SelectFails},
    {"read-fails", Fault::ReadFails},
    {"sw3", Fault::Sw3},
    {"bad-checksum", Fault::BadChecksum},
    {"truncated", Fault::Truncated},
    {"split", Fault::Split},
    {"late", Fault::Late},
    {"flood", Fault::Flood},
    {"status-word", Fault::StatusWord},
    {"garbage", Fault::Garbage},
    {"slow", Fault::SlowBytes},
    {"silence", Fault::Silence},
    {"oversize-block", Fault::OversizeBlock},
    {"bad-length", Fault::BadLength},
};

// Broken preambles and a stray AA right before the real one.
constexpr std::uint8_t kGarbage[] = {0x00, 0xAA, 0x55, 0xAA, 0xAA, 0x96, 0x00, 0xAA,
                                     0xAA, 0xAA, 0x96, 0x68, 0xFF, 0x13, 0xAA};

void putLength(std::vector<std::uint8_t> &out, std::size_t n) {
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
}

// The start of an answer whose length field is beyond any answer.
std::vector<std::uint8_t> badLengthAnswer() {
    constexpr std::uint8_t rest[] = {0xFF, 0xF0, 0x00, 0x00, 0x90};
    std::vector<std::uint8_t> bad(kPreambleSize + sizeof rest);
    std::copy(kPreamble, kPreamble + kPreambleSize, bad.begin());
    std::copy(rest, rest + sizeof rest, bad.begin() + kPreambleSize);
    return bad;
}

} // namespace

bool faultByName(const std::string &name, Fault &fault) {
    for (const NamedFault &f : kFaultNames)
        if (name == f.name) {
            fault = f.fault;
            return true;
        }
    return false;
}

const char *faultNames() {
    return "no-card select-fails read-fails sw3 bad-checksum truncated split late flood "
           "status-word garbage slow silence oversize-block bad-length";
}

struct SimModule::Impl {
    explicit Impl(SimModule &s) : self(s) {}

    struct FaultSpec {
        Fault fault;
        std::uint8_t cmd;
        int para;
        int times;
        std::uint8_t sw3;
    };
    enum class Request { None, Unplug, Replug, Stop };
    enum class CardState { Idle, Found, Selected };

    SimModule &self;
    mutable std::mutex mutex;
    std::condition_variable changed;
    Request request = Request::None;
    bool requestOk = false;
    std::string requestError;

    int master = -1, keptSlave = -1;
    int wake[2] = {-1, -1};
    std::thread thread;

    std::vector<std::uint8_t> card;
    bool present = false, taken = false;
    CardState cardState = CardState::Idle;
    std::vector<FaultSpec> faults;
    std::map<int, int> counts;
    std::unique_ptr<ReaderStateWatch> watch;
    bool stationMarked = false;
    FrameReceiver receiver{kCommandLengthMin, kCommandLengthMax};

    bool openPty(std::string &error);
    void closePty();
    void serve();
    void handleFrame(const std::vector<std::uint8_t> &body);
    // The answer frame to a command body as the module's state makes it, and the fault (if
    // any) the line is to add.
    std::vector<std::uint8_t> answerFor(const std::vector<std::uint8_t> &body, Fault &fault,
                                        bool &faulty);
    void send(std::vector<std::uint8_t> frame, Fault fault, bool faulty);
    bool writeAll(const std::uint8_t *data, std::size_t size);
    bool pause(int ms); // false when a request came meanwhile
    void flood();
    void pollStateDirectory();
};

bool SimModule::Impl::openPty(std::string &error) {
    const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name)) {
        error = std::string("no pseudo-terminal: ") + std::strerror(errno);
        if (m >= 0)
            ::close(m);
        return false;
    }
    // Kept open so that the master does not see a hangup while no host has the line open.
    const int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        error = std::string("cannot open ") + name + ": " + std::strerror(errno);
        ::close(m);
        return false;
    }
    termios tio{};
    ::tcgetattr(s, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(s, TCSANOW, &tio);
    ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
    const std::string tmp = self.m_linkPath + ".new";
    ::unlink(tmp.c_str());
    if (::symlink(name, tmp.c_str()) != 0 || ::rename(tmp.c_str(), self.m_linkPath.c_str()) != 0) {
        error = "cannot link " + self.m_linkPath + " to " + name + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        ::close(s);
        ::close(m);
        return false;
    }
    master = m;
    keptSlave = s;
    receiver.reset();
    return true;
}

void SimModule::Impl::closePty() {
    if (master < 0)
        return;
    ::unlink(self.m_linkPath.c_str());
    ::close(master);
    ::close(keptSlave);
    master = keptSlave = -1;
}

bool SimModule::Impl::pause(int ms) {
    pollfd p{wake[0], POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
}

bool SimModule::Impl::writeAll(const std::uint8_t *data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(master, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            self.m_bytesSent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p[2] = {{wake[0], POLLIN, 0}, {master, POLLOUT, 0}};
            if (::poll(p, 2, 1000) <= 0 || (p[0].revents & POLLIN))
                return false; // a request (stop, unplug) comes first; a stuck host too
            continue;
        }
        return false;
    }
    return true;
}

void SimModule::Impl::send(std::vector<std::uint8_t> frame, Fault fault, bool faulty) {
    if (!faulty) {
        writeAll(frame.data(), frame.size());
        return;
    }
    switch (fault) {
    case Fault::BadChecksum:
        frame.back() ^= 0x5A;
        writeAll(frame.data(), frame.size());
        return;
    case Fault::Truncated:
        writeAll(frame.data(), frame.size() / 2);
        return;
    case Fault::Split:
    case Fault::Late: {
        // Inside the length field: the hardest place for a receiver to pick up again.
        const std::size_t first = kPreambleSize + 1;
        if ((fault == Fault::Split || pause(150)) && writeAll(frame.data(), first) && pause(50))
            writeAll(frame.data() + first, frame.size() - first);
        return;
    }
    case Fault::Flood:
        flood();
        return;
    case Fault::Garbage:
        if (writeAll(kGarbage, sizeof kGarbage))
            writeAll(frame.data(), frame.size());
        return;
    case Fault::SlowBytes:
        for (std::size_t i = 0; i < frame.size(); i += 64)
            if (!writeAll(frame.data() + i, std::min<std::size_t>(64, frame.size() - i)) ||
                !pause(5)) // about 115200 baud

                return;
        return;
    case Fault::Silence:
        return;
    case Fault::BadLength: {
        const std::vector<std::uint8_t> bad = badLengthAnswer();
        writeAll(bad.data(), bad.size());
        return;
    }
    default:
        writeAll(frame.data(), frame.size());
        return;
    }
}

// As fast as the host takes them, never AA (so never a preamble), until the host writes its
// next command, a request comes, or a minute has passed.
void SimModule::Impl::flood() {
    std::uint8_t noise[256];
    for (std::size_t i = 0; i < sizeof noise; ++i)
        noise[i] = static_cast<std::uint8_t>(0x55 + i % 3);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p[2] = {{wake[0], POLLIN, 0}, {master, POLLIN | POLLOUT, 0}};
        if (::poll(p, 2, 1000) < 0 && errno != EINTR)
            return;
        if ((p[0].revents & POLLIN) || (p[1].revents & (POLLIN | POLLHUP | POLLERR)))
            return;
        if (!(p[1].revents & POLLOUT))
            continue;
        const ssize_t n = ::write(master, noise, sizeof noise);
        if (n > 0)
            self.m_bytesSent += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
    }
}

void SimModule::Impl::pollStateDirectory() {
    if (!watch)
        return;
    const ReaderStateWatch::Change change = watch->poll();
    if (change.kind == ReaderStateWatch::Change::Place) {
        card.assign(change.card.begin(), change.card.end());
        present = true;
        taken = false;
        cardState = CardState::Idle;
    } else if (change.kind == ReaderStateWatch::Change::Lift) {
        present = false;
        cardState = CardState::Idle;
    }
}

void SimModule::Impl::handleFrame(const std::vector<std::uint8_t> &body) {
    Fault fault = Fault::Silence;
    bool faulty = false;
    std::vector<std::uint8_t> frame = answerFor(body, fault, faulty);
    send(std::move(frame), fault, faulty);
}

std::vector<std::uint8_t> SimModule::Impl::answerFor(const std::vector<std::uint8_t> &body,
                                                     Fault &fault, bool &faulty) {
    const std::uint8_t command = body[0], para = body[1];
    std::lock_guard<std::mutex> lock(mutex);
    ++counts[command << 8 | para];
    // A host asking for the status has opened the line: from now on vdev may place cards.
    if (watch && !stationMarked && command == 0x11) {
        watch->portOpened();
        stationMarked = true;
    }
    fault = Fault::Silence;
    faulty = false;
    std::uint8_t forcedSw3 = 0;
    for (FaultSpec &f : faults) {
        if (f.times == 0 || (f.cmd != 0 && f.cmd != command) || (f.para >= 0 && f.para != para))
            continue;
        if (f.times > 0)
            --f.times;
        fault = f.fault;
        forcedSw3 = f.sw3;
        faulty = true;
        break;
    }

    std::uint8_t sw3 = sw3::kSuccess;
    std::vector<std::uint8_t> data;
    const bool isRead = command == 0x30 && (para == 0x01 || para == 0x10);
    if (faulty && fault == Fault::Sw3) {
        sw3 = forcedSw3;
    } else if (command == 0x10 && para == 0xFF) {
        cardState = CardState::Idle;
    } else if (command == 0x11 && para == 0xFF) {
    } else if (command == 0x12 && para == 0xFF) {
        data = {0x05, 0x00, 0x01, 0x00, 0x39, 0x30, 0x00, 0x00,
                0x15, 0xCD, 0x5B, 0x07, 0xB1, 0x68, 0xDE, 0x3A};
    } else if (command == 0x20 && para == 0x01) {
        pollStateDirectory();
        if ((faulty && fault == Fault::NoCard) || !present || taken) {
            sw3 = sw3::kFindFailed;
        } else {
            cardState = CardState::Found;
            sw3 = sw3::kCardFound;
            data.assign(4, 0);
        }
    } else if (command == 0x20 && para == 0x02) {
        if ((faulty && fault == Fault::SelectFails) || !present || cardState == CardState::Idle) {
            sw3 = sw3::kSelectFailed;
        } else {
            cardState = CardState::Selected;
            data.assign(8, 0);
        }
    } else if (isRead) {
        if ((faulty && fault == Fault::ReadFails) || !present || cardState != CardState::Selected) {
            sw3 = sw3::kReadFailed;
        } else {
            const bool withFingerprint = para == 0x10;
            const std::size_t fp = withFingerprint ? card.size() - kCardMin : 0;
            const std::size_t text = faulty && fault == Fault::OversizeBlock ? 300 : kTextMax;
            putLength(data, text);
            putLength(data, kPhotoMax);
            if (withFingerprint)
                putLength(data, fp);
            data.insert(data.end(), card.begin(), card.begin() + kTextMax);
            data.resize(data.size() + (text - kTextMax), 0x20);
            data.insert(data.end(), card.begin() + kTextMax, card.begin() + kCardMin);
            if (withFingerprint)
                data.insert(data.end(), card.begin() + kCardMin, card.end());
            taken = true;
            cardState = CardState::Idle;
            if (watch)
                watch->cardTaken();
        }
    } else if (command == 0x30 && para == 0x03) {
        sw3 = cardState == CardState::Selected ? sw3::kNoContent : sw3::kReadFailed;
    } else if (command == cmd::kSpeed && para <= 4) {
    } else {
        sw3 = sw3::kBadCommand;
    }
    if (faulty && fault == Fault::StatusWord) {
        const std::uint8_t body[] = {0x6A, 0x82, sw3};
        return encodeFrame(body, sizeof body);
    }
    return encodeAnswer(sw3, data.data(), data.size());
}

void SimModule::Impl::serve() {
    std::uint8_t buffer[512];
    for (;;) {
        pollfd p[2] = {{wake[0], POLLIN, 0}, {master, POLLIN, 0}};
        const int n = ::poll(p, master >= 0 ? 2 : 1, -1);
        if (n < 0 && errno != EINTR)
            return;
        if (p[0].revents & POLLIN) {
            char drain[16];
            while (::read(wake[0], drain, sizeof drain) > 0) {
            }
            std::lock_guard<std::mutex> lock(mutex);
            const Request r = request;
            request = Request::None;
            if (r == Request::Stop) {
                closePty();
                requestOk = true;
                changed.notify_all();
                return;
            }
            if (r == Request::Unplug) {
                closePty();
                requestOk = true;
            } else if (r == Request::Replug) {
                requestOk = master >= 0 || openPty(requestError);
            }
            if (r != Request::None)
                changed.notify_all();
            continue;
        }
        if (master < 0 || !(p[1].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno != EAGAIN && errno != EINTR)
                pause(10); // no slave side for a moment: do not spin
            continue;
        }
        std::size_t offset = 0;
        while (offset < static_cast<std::size_t>(got)) {
            std::size_t used = 0;
            const FrameReceiver::Event event =
                receiver.feed(buffer + offset, static_cast<std::size_t>(got) - offset, used);
            offset += used;
            if (event == FrameReceiver::Event::Frame && receiver.body().size() >= 2) {
                handleFrame(receiver.body());
            } else if (event == FrameReceiver::Event::BadChecksum ||
                       event == FrameReceiver::Event::BadLength) {
                ++self.m_badFrames;
                const std::vector<std::uint8_t> answer =
                    encodeAnswer(event == FrameReceiver::Event::BadChecksum ? sw3::kChecksumError
                                                                            : sw3::kLengthError);
                writeAll(answer.data(), answer.size());
            }
        }
    }
}

std::vector<std::uint8_t> SimModule::answer(const std::vector<std::uint8_t> &command) {
    FrameReceiver receiver{kCommandLengthMin, kCommandLengthMax};
    std::size_t used = 0;
    const FrameReceiver::Event event = receiver.feed(command.data(), command.size(), used);
    if (event == FrameReceiver::Event::BadChecksum || event == FrameReceiver::Event::BadLength) {
        ++m_badFrames;
        return encodeAnswer(event == FrameReceiver::Event::BadChecksum ? sw3::kChecksumError
                                                                       : sw3::kLengthError);
    }
    if (event != FrameReceiver::Event::Frame || receiver.body().size() < 2)
        return {};
    Fault fault = Fault::Silence;
    bool faulty = false;
    std::vector<std::uint8_t> frame = m->answerFor(receiver.body(), fault, faulty);
    if (!faulty)
        return frame;
    switch (fault) {
    case Fault::BadChecksum:
        frame.back() ^= 0x5A;
        break;
    case Fault::Truncated:
        frame.resize(frame.size() / 2);
        break;
    case Fault::Silence:
        frame.clear();
        break;
    case Fault::BadLength:
        frame = badLengthAnswer();
        break;
    default: // the rest shape a byte stream in time, which a transfer does not have
        break;
    }
    return frame;
}

SimModule::SimModule(std::string linkPath)
    : m(std::make_unique<Impl>(*this)), m_linkPath(std::move(linkPath)) {}

SimModule::~SimModule() {
    stop();
}

bool SimModule::start(std::string &error) {
    if (m->thread.joinable())
        return true;
    if (::pipe2(m->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!m->openPty(error)) {
        ::close(m->wake[0]);
        ::close(m->wake[1]);
        return false;
    }
    m->thread = std::thread([this] { m->serve(); });
    return true;
}

void SimModule::stop() {
    if (!m->thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        m->request = Impl::Request::Stop;
    }
    const char c = 's';
    (void)!::write(m->wake[1], &c, 1);
    m->thread.join();
    ::close(m->wake[0]);
    ::close(m->wake[1]);
    if (m->watch)
        m->watch->portClosed();
}

void SimModule::unplug() {
    std::unique_lock<std::mutex> lock(m->mutex);
    if (!m->thread.joinable())
        return;
    m->request = Impl::Request::Unplug;
    const char c = 'u';
    (void)!::write(m->wake[1], &c, 1);
    m->changed.wait(lock, [&] { return m->request == Impl::Request::None; });
}

bool SimModule::replug(std::string &error) {
    std::unique_lock<std::mutex> lock(m->mutex);
    if (!m->thread.joinable())
        return false;
    m->request = Impl::Request::Replug;
    const char c = 'r';
    (void)!::write(m->wake[1], &c, 1);
    m->changed.wait(lock, [&] { return m->request == Impl::Request::None; });
    error = m->requestError;
    return m->requestOk;
}

bool SimModule::placeCard(const std::vector<std::uint8_t> &cardFile) {
    if (cardFile.size() < kCardMin || cardFile.size() > kCardMax)
        return false;
    std::lock_guard<std::mutex> lock(m->mutex);
    m->card = cardFile;
    m->present = true;
    m->taken = false;
    m->cardState = Impl::CardState::Idle;
    return true;
}

bool SimModule::placeCardFile(const std::string &path, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the card file " + path;
        return false;
    }
    std::vector<std::uint8_t> bytes;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        if (bytes.size() > kCardMax)
            break;
    }
    if (!placeCard(bytes)) {
        error = path + " is not a card file (1280 to 2304 bytes)";
        return false;
    }
    return true;
}

void SimModule::liftCard() {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->present = false;
    m->cardState = Impl::CardState::Idle;
}

void SimModule::addFault(Fault fault, std::uint8_t cmd, int para, int times, std::uint8_t sw3) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->faults.push_back({fault, cmd, para, times, sw3});
}

void SimModule::watchStateDirectory(const std::string &dir) {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->watch = std::make_unique<ReaderStateWatch>();
    m->watch->attach(dir);
    m->stationMarked = false;
}

int SimModule::commands(std::uint8_t cmd, std::uint8_t para) const {
    std::lock_guard<std::mutex> lock(m->mutex);
    const auto it = m->counts.find(cmd << 8 | para);
    return it == m->counts.end() ? 0 : it->second;
}

} // namespace moduledriver::sim
