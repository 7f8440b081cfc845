#include "ReaderStateWatch.h"

#include "StateDir.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kCardMin = 256 + 1024;
constexpr std::size_t kCardMax = 256 + 1024 + 1024;

} // namespace

void ReaderStateWatch::attach(const std::string &dir) {
    detach();
    m_dir = dir;
    m_placement = statedir::FileWatch(dir.empty() ? std::string() : dir + "/reader/placement");
    m_generation = -1;
    m_warned = false;
}

void ReaderStateWatch::detach() {
    removeStation();
    m_dir.clear();
}

bool ReaderStateWatch::usable() {
    const statedir::Safety safety = statedir::check(m_dir);
    if (safety != statedir::Safety::Safe && safety != statedir::Safety::Missing && !m_warned) {
        std::fprintf(stderr, "virtual reader: state directory %s ignored: %s\n", m_dir.c_str(),
                     statedir::describe(safety).c_str());
        m_warned = true;
    }
    return safety == statedir::Safety::Safe;
}

ReaderStateWatch::Change ReaderStateWatch::poll() {
    Change change;
    if (m_dir.empty() || !m_placement.changed())
        return change;
    if (!usable()) {
        m_placement.forget(); // look again once the directory is fit
        return change;
    }
    std::string text;
    const bool placed = statedir::readFile(m_placement.path(), text, 4096);
    const std::string generation = statedir::valueOf(text, "generation");
    const long long number = placed && !generation.empty() ? std::atoll(generation.c_str()) : -1;
    if (placed && number == m_generation)
        return change; // rewritten, but the same placement
    m_generation = number;
    change.kind = Change::Lift;
    std::string card;
    if (placed && !statedir::valueOf(text, "card").empty() &&
        statedir::readFile(m_dir + "/reader/card", card, kCardMax) && card.size() >= kCardMin) {
        change.kind = Change::Place;
        change.card.assign(card.begin(), card.end());
    }
    return change;
}

void ReaderStateWatch::portOpened() {
    if (m_dir.empty() || !usable())
        return;
    mkdir((m_dir + "/reader").c_str(), 0700);
    if (statedir::writeStation(m_dir + "/reader/station"))
        m_stationWritten = true;
}

void ReaderStateWatch::portClosed() {
    removeStation();
}

void ReaderStateWatch::removeStation() {
    if (m_stationWritten)
        unlink((m_dir + "/reader/station").c_str());
    m_stationWritten = false;
}

void ReaderStateWatch::cardTaken() {
    if (m_dir.empty() || m_generation < 0 || !usable())
        return;
    statedir::writeAtomically(m_dir + "/reader/taken",
                              "generation=" + std::to_string(m_generation) + "\n");
}
