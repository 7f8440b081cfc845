#include "ReaderStateWatch.h"

#include "StateDir.h"

namespace {

constexpr std::size_t kCardMin = 256 + 1024;
constexpr std::size_t kCardMax = 256 + 1024 + 1024;

} // namespace

ReaderStateWatch::Change ReaderStateWatch::poll() {
    Change change;
    const statedir::DeviceFolder::Placement placement = m_folder.poll();
    if (placement.kind == statedir::DeviceFolder::Placement::None)
        return change;
    change.kind = Change::Lift;
    std::string card;
    if (placement.kind == statedir::DeviceFolder::Placement::Placed &&
        !statedir::valueOf(placement.text, "card").empty() &&
        statedir::readFile(m_folder.path("card"), card, kCardMax) && card.size() >= kCardMin) {
        change.kind = Change::Place;
        change.card.assign(card.begin(), card.end());
    }
    return change;
}

void ReaderStateWatch::cardTaken() {
    if (!m_folder.attached() || m_folder.generation() < 0 || !m_folder.usable())
        return;
    statedir::writeAtomically(m_folder.path("taken"),
                              "generation=" + std::to_string(m_folder.generation()) + "\n");
}
