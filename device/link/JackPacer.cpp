/*
 * Paces a sender against a ring that a process callback empties, by comparing running totals of
 * what was written with what was taken. HandedOver must book each message before the next wait, or
 * that wait judges by stale totals.
 */
#include "JackPacer.h"

bool JackPacer::WaitForCycles(IJackCycle& cycle, const std::function<bool()>& ready) {
    uint64_t lastCycle = cycle.Read().cycles;
    auto lastProgress = cycle.Now();
    for (;;) {
        const IJackCycle::State state = cycle.Read();
        if (state.shutDown)
            return false;
        if (ready())
            return true;
        const auto now = cycle.Now();
        // Each new cycle restarts the stall clock, so a long wait succeeds while JACK keeps
        // running.
        if (state.cycles != lastCycle) {
            lastCycle = state.cycles;
            lastProgress = now;
        } else if (now - lastProgress > JACK_STALL_LIMIT) {
            return false;
        }
        cycle.Pause();
    }
}

bool JackPacer::Wait(const std::function<bool(const IJackCycle::State&)>& ready) {
    return WaitForCycles(m_cycle, [&] { return ready(m_cycle.Read()); });
}

bool JackPacer::WaitForRoom(size_t count) {
    if (count > LargestMessage())
        return false;
    const size_t cost = JackRingCost(count);
    return Wait([&](const IJackCycle::State& state) {
        // With capacity 100, 90 written, 40 taken and cost 34, 84 fits.
        return m_writtenRing - state.takenRing + cost <= m_ringCapacity;
    });
}

void JackPacer::HandedOver(size_t count) {
    m_writtenRing += JackRingCost(count);
    ++m_writtenMessages;
}

bool JackPacer::WaitUntilSent() {
    return Wait(
        [&](const IJackCycle::State& state) { return state.takenMessages == m_writtenMessages; });
}
