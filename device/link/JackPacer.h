#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

// Pacing of the program's JACK output, kept apart from JACK itself. The sending thread writes
// each message, after a length word, into a ring that the process callback empties into the
// output port: in each cycle it takes what still fits the port buffer and leaves the rest for the
// next cycle. So a message may be written only when everything not yet taken, itself included,
// fits the ring. The rules read the cycle through IJackCycle, which JackMidiBackend implements
// over the counts of its process callback and unit tests with a cycle and a clock of their own.

// The length word written ahead of every message in the ring.
constexpr size_t JACK_LENGTH_WORD = sizeof(uint32_t);
// No JACK cycle for this long: the server has stopped or our client was thrown out.
constexpr auto JACK_STALL_LIMIT = std::chrono::seconds(2);

// What `messages` messages of `bytes` bytes in all take of the ring.
constexpr size_t JackRingCost(size_t bytes, size_t messages = 1) {
    return bytes + messages * JACK_LENGTH_WORD;
}

// The JACK side as the pacer sees it: counts that the process callback publishes, a clock and
// a pause between two looks.
class IJackCycle {
  public:
    struct State {
        bool shutDown = false;  // the server has thrown the client out
        uint64_t cycles = 0;    // process calls so far
        // What the process callback has taken from the ring so far: the number of messages and
        // their ring cost. At least as new as `cycles`.
        uint64_t takenMessages = 0;
        size_t takenRing = 0;
    };

    virtual ~IJackCycle() = default;
    virtual State Read() const = 0;
    virtual std::chrono::steady_clock::time_point Now() const = 0;
    // Waits a little before the next Read.
    virtual void Pause() = 0;
};

// The counts behind IJackCycle::Read, published by a process callback (one writer, on JACK's
// thread) and read by the sending thread.
class JackCycleCounts {
  public:
    // The callback's side: count what a cycle took, then end the cycle.
    void Count(uint64_t messages, size_t ringCost) {
        m_ring.fetch_add(ringCost, std::memory_order_release);
        m_messages.fetch_add(messages, std::memory_order_release);
    }
    void EndCycle() { m_cycles.fetch_add(1, std::memory_order_release); }
    // From JACK's shutdown callback: the server has thrown the client out.
    void ShutDown() { m_shutDown.store(true, std::memory_order_release); }

    bool IsShutDown() const { return m_shutDown.load(std::memory_order_acquire); }
    uint64_t Cycles() const { return m_cycles.load(std::memory_order_acquire); }
    IJackCycle::State Read() const {
        IJackCycle::State state;
        state.shutDown = IsShutDown();
        // A cycle's count is published after what it took, so reading it first gives counts at
        // least as new as the cycle.
        state.cycles = Cycles();
        state.takenMessages = m_messages.load(std::memory_order_acquire);
        state.takenRing = m_ring.load(std::memory_order_acquire);
        return state;
    }

  private:
    std::atomic<uint64_t> m_cycles{0};
    std::atomic<uint64_t> m_messages{0};
    std::atomic<size_t> m_ring{0};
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

// Decides when the sending thread may write the next message into the ring, and whether
// everything written has been taken.
class JackPacer {
  public:
    JackPacer(IJackCycle& cycle, size_t ringCapacity)
        : m_cycle(cycle), m_ringCapacity(ringCapacity) {}

    // The longest message that the ring holds at all.
    size_t LargestMessage() const { return m_ringCapacity - JACK_LENGTH_WORD; }
    // Waits until a message of `count` bytes can be written. False at once for a message that
    // the ring can never hold; false when JACK stopped running cycles.
    bool WaitForRoom(size_t count);
    // Books a message that was just written.
    void HandedOver(size_t count);
    // Waits until the callback has taken everything written. False when JACK stopped running
    // cycles.
    bool WaitUntilSent();

    // Polls `cycle` until `ready` holds. False when the server shut down or ran no cycle for
    // JACK_STALL_LIMIT.
    static bool WaitForCycles(IJackCycle& cycle, const std::function<bool()>& ready);

  private:
    bool Wait(const std::function<bool(const IJackCycle::State&)>& ready);

    IJackCycle& m_cycle;
    const size_t m_ringCapacity;
    uint64_t m_writtenMessages = 0;
    size_t m_writtenRing = 0;
};
