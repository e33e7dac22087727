#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

// Pacing of RtMidi's JACK output, kept apart from JACK itself: the rules below read the JACK
// cycle through IJackCycle, which the real watch client (JackSendWatch) implements over libjack
// and unit tests implement with a cycle and a clock of their own.
//
// RtMidi hands each message to its process callback through a ring; the callback empties the
// ring of complete messages in one go, copies them into the port buffer of that cycle, drops
// what no longer fits there, and keeps taking messages that are written while it runs. Two
// limits therefore apply to what one process call can take: the ring (a message costs its
// length plus the length word) and the port buffer (a message costs its length plus the event
// header). So a message may be written only when everything not yet taken, itself included,
// fits both limits: then no cycle can ever take more than fits.

// RtMidi's JACK output ring (JACK_RINGBUFFER_SIZE in RtMidi 5) and the length word that RtMidi
// writes ahead of every message in it.
constexpr size_t RTMIDI_JACK_RING_SIZE = 16384;
constexpr size_t RTMIDI_JACK_LENGTH_WORD = sizeof(int);
// What jackd2 gives when the limits cannot be learnt: a 32 KB MIDI port buffer with a 36-byte
// header and 12 bytes per event.
constexpr size_t JACKD2_EVENT_OVERHEAD = 12;
constexpr size_t JACKD2_PORT_CAPACITY = 32768 - 36;

// No JACK cycle for this long: the server has stopped or our client was thrown out.
constexpr auto JACK_STALL_LIMIT = std::chrono::seconds(2);
// How long the watch must see nothing more before messages still missing count as lost.
constexpr auto JACK_LOSS_GRACE = std::chrono::milliseconds(250);

// What a run of messages takes of each limit.
struct JackCost {
    size_t ring = 0;
    size_t port = 0;
};

// The room that one process call of RtMidi has.
struct JackLimits {
    size_t ringCapacity = RTMIDI_JACK_RING_SIZE - 1;  // a JACK ring holds one byte less
    size_t eventOverhead = JACKD2_EVENT_OVERHEAD;
    size_t portCapacity = JACKD2_PORT_CAPACITY;

    // The cost of `events` messages of `bytes` bytes in all.
    JackCost CostOf(size_t bytes, size_t events = 1) const {
        return {bytes + events * RTMIDI_JACK_LENGTH_WORD, bytes + events * eventOverhead};
    }
    // The longest message that the ring carries at all; RtMidi drops a longer one silently.
    size_t LargestMessage() const { return ringCapacity - RTMIDI_JACK_LENGTH_WORD; }
};

// The limits from a probe of an empty port buffer: the room it offers (`emptyRoom`) and the cost
// of one event header (`eventOverhead`, 0 when the probe learnt nothing). Figures that make no
// sense give jackd2's.
JackLimits JackLimitsFromProbe(size_t ringCapacity, size_t emptyRoom, size_t eventOverhead);

// The JACK side as the pacer sees it: counts that the process callback publishes, a clock and
// a pause between two looks.
class IJackCycle {
  public:
    struct State {
        bool shutDown = false;  // the server has thrown the client out
        uint64_t cycles = 0;    // process calls so far
        // What the watch port has seen of RtMidi's output so far: the number of messages and
        // their cost. At least as new as `cycles`.
        uint64_t seenEvents = 0;
        JackCost seen;
    };

    virtual ~IJackCycle() = default;
    virtual State Read() const = 0;
    // True once a port listens to RtMidi's output port, so that the seen counts are meaningful.
    virtual bool Watching() const = 0;
    virtual std::chrono::steady_clock::time_point Now() const = 0;
    // Waits a little before the next Read.
    virtual void Pause() = 0;
};

// The counts behind IJackCycle::Read, published by a process callback (one writer, on JACK's
// thread) and read by the sending thread.
class JackCycleCounts {
  public:
    // The callback's side. Count what a cycle saw or took, then end the cycle.
    void Count(uint64_t events, JackCost cost) {
        m_ring.fetch_add(cost.ring, std::memory_order_release);
        m_port.fetch_add(cost.port, std::memory_order_release);
        m_events.fetch_add(events, std::memory_order_release);
    }
    void EndCycle() { m_cycles.fetch_add(1, std::memory_order_release); }
    // From JACK's shutdown callback: the server has thrown the client out.
    void ShutDown() { m_shutDown.store(true, std::memory_order_release); }

    bool IsShutDown() const { return m_shutDown.load(std::memory_order_acquire); }
    uint64_t Cycles() const { return m_cycles.load(std::memory_order_acquire); }
    IJackCycle::State Read() const {
        IJackCycle::State state;
        state.shutDown = IsShutDown();
        // A cycle's count is published after what it counted, so reading it first gives
        // counts at least as new as the cycle.
        state.cycles = Cycles();
        state.seenEvents = m_events.load(std::memory_order_acquire);
        state.seen.ring = m_ring.load(std::memory_order_acquire);
        state.seen.port = m_port.load(std::memory_order_acquire);
        return state;
    }

  private:
    std::atomic<uint64_t> m_cycles{0};
    std::atomic<uint64_t> m_events{0};
    std::atomic<size_t> m_ring{0};
    std::atomic<size_t> m_port{0};
    std::atomic<bool> m_shutDown{false};
};

// An IJackCycle over JackCycleCounts, on the steady clock, looking every 100 µs.
class CountedJackCycle : public IJackCycle {
  public:
    State Read() const override { return m_counts.Read(); }
    std::chrono::steady_clock::time_point Now() const override {
        return std::chrono::steady_clock::now();
    }
    void Pause() override { std::this_thread::sleep_for(std::chrono::microseconds(100)); }

  protected:
    JackCycleCounts m_counts;
};

// Decides when the sending thread may hand RtMidi the next message and whether everything
// handed over has left. With the watch (IJackCycle::Watching), what was written is set against
// what the watch has seen; without it, each message is counted against the three cycles it can
// end up in.
class JackPacer {
  public:
    JackPacer(IJackCycle& cycle, JackLimits limits) : m_cycle(cycle), m_limits(limits) {}

    // Waits until a message of `count` bytes can be written. False at once for a message that
    // the ring can never hold; false when earlier messages were lost or JACK stopped running
    // cycles.
    bool WaitForRoom(size_t count);
    // Books a message that was just handed to RtMidi.
    void HandedOver(size_t count);
    // Waits until RtMidi has put everything handed over into the port. False when some of it
    // was lost or JACK stopped running cycles.
    bool WaitUntilSent();

    // Polls `cycle` until `ready` holds. False when the server shut down or ran no cycle for
    // JACK_STALL_LIMIT.
    static bool WaitForCycles(IJackCycle& cycle, const std::function<bool()>& ready);

  private:
    struct Written {
        uint64_t events = 0;
        JackCost cost;
    };
    struct Usage {
        uint64_t cycle = 0;
        JackCost cost;
    };

    bool Wait(const std::function<bool(const IJackCycle::State&)>& ready);

    IJackCycle& m_cycle;
    const JackLimits m_limits;
    Written m_written;
    uint64_t m_lastWriteCycle = 0;
    std::array<Usage, 3> m_recent{};
};
