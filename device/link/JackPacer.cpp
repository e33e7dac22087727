#include "JackPacer.h"

#include <algorithm>

namespace {

// Polls `cycle` until `ready` holds. False when the server shut down or ran no cycle for
// JACK_STALL_LIMIT, or when `lost`, asked first on every look with how long the seen count has
// not changed, says that messages were lost.
template <typename Lost, typename Ready>
bool Poll(IJackCycle& cycle, Lost lost, Ready ready) {
    const IJackCycle::State first = cycle.Read();
    uint64_t lastCycle = first.cycles;
    auto lastProgress = cycle.Now();
    uint64_t lastSeenEvents = first.seenEvents;
    auto lastSeenChange = lastProgress;
    for (;;) {
        const IJackCycle::State state = cycle.Read();
        if (state.shutDown)
            return false;
        const auto now = cycle.Now();
        if (state.seenEvents != lastSeenEvents) {
            lastSeenEvents = state.seenEvents;
            lastSeenChange = now;
        }
        if (lost(state, now - lastSeenChange))
            return false;
        if (ready(state))
            return true;
        if (state.cycles != lastCycle) {
            lastCycle = state.cycles;
            lastProgress = now;
        } else if (now - lastProgress > JACK_STALL_LIMIT) {
            return false;
        }
        cycle.Pause();
    }
}

}  // namespace

JackLimits JackLimitsFromProbe(size_t ringCapacity, size_t emptyRoom, size_t eventOverhead) {
    JackLimits limits;
    limits.ringCapacity = ringCapacity;
    if (eventOverhead > 0 && emptyRoom > eventOverhead) {
        // The room of an empty buffer is what is left once one event header is taken.
        limits.eventOverhead = eventOverhead;
        limits.portCapacity = emptyRoom + eventOverhead;
    }
    return limits;
}

bool JackPacer::WaitForCycles(IJackCycle& cycle, const std::function<bool()>& ready) {
    return Poll(
        cycle, [](const IJackCycle::State&, auto) { return false; },
        [&](const IJackCycle::State&) { return ready(); });
}

bool JackPacer::Wait(const std::function<bool(const IJackCycle::State&)>& ready) {
    auto lost = [&](const IJackCycle::State& state, auto quiet) {
        if (!m_cycle.Watching() || state.seenEvents == m_written.events ||
            state.cycles < m_lastWriteCycle + 3 || quiet <= JACK_LOSS_GRACE) {
            return false;
        }
        // RtMidi's process call has run since our last write (see WaitUntilSent), yet not all
        // of it reached the port, and nothing more has arrived for a while: RtMidi dropped it.
        // (On a loaded machine JACK may skip RtMidi's client for a cycle or two while ours runs;
        // the grace keeps that from passing for a loss.) Taking the seen counts as written
        // resynchronises the bookkeeping, so that the next image starts afresh.
        m_written = {state.seenEvents, state.seen};
        return true;
    };
    return Poll(m_cycle, lost, ready);
}

bool JackPacer::WaitForRoom(size_t count) {
    if (count > m_limits.LargestMessage())
        return false;
    const JackCost cost = m_limits.CostOf(count);
    return Wait([&](const IJackCycle::State& state) {
        if (m_cycle.Watching()) {
            return m_written.cost.ring - state.seen.ring + cost.ring <= m_limits.ringCapacity &&
                   m_written.cost.port - state.seen.port + cost.port <= m_limits.portCapacity;
        }
        // Without the watch, the messages that one process call takes were all written within
        // the three cycles (as our callback counts them) around it.
        JackCost recent;
        for (const Usage& usage : m_recent) {
            if (usage.cycle + 2 >= state.cycles) {
                recent.ring += usage.cost.ring;
                recent.port += usage.cost.port;
            }
        }
        return recent.ring + cost.ring <= m_limits.ringCapacity &&
               recent.port + cost.port <= m_limits.portCapacity;
    });
}

void JackPacer::HandedOver(size_t count) {
    const JackCost cost = m_limits.CostOf(count);
    m_written.cost.ring += cost.ring;
    m_written.cost.port += cost.port;
    ++m_written.events;
    m_lastWriteCycle = m_cycle.Read().cycles;
    Usage* slot = std::find_if(m_recent.begin(), m_recent.end(),
                               [&](const Usage& u) { return u.cycle == m_lastWriteCycle; });
    if (slot == m_recent.end()) {
        slot = std::min_element(m_recent.begin(), m_recent.end(),
                                [](const Usage& a, const Usage& b) { return a.cycle < b.cycle; });
        *slot = Usage{m_lastWriteCycle, {}};
    }
    slot->cost.ring += cost.ring;
    slot->cost.port += cost.port;
}

bool JackPacer::WaitUntilSent() {
    return Wait([&](const IJackCycle::State& state) {
        if (m_cycle.Watching())
            return state.seenEvents == m_written.events;
        // RtMidi's process call in the cycle after the one in which our callback first ran
        // after the write has taken it; it has finished once the cycle after that begins.
        return state.cycles >= m_lastWriteCycle + 3;
    });
}
