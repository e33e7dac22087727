// The pacing of the program's JACK output ring, driven by a JACK cycle and a clock that the test
// runs: a message waits exactly as long as the ring lacks room for it, a flush waits until the
// process callback has taken everything, and a server that stops running cycles fails the send.
// No JACK server is needed and nothing sleeps: the clock moves only when the pacer pauses, and
// every time below is on that clock.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "link/JackPacer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// The JACK period of most cases, and how far the clock moves each time the pacer pauses.
constexpr Ms PERIOD = 10ms;
constexpr Ms LOOK = 1ms;
// A pacer still waiting after this long will never decide: the fake shuts the server down.
constexpr Ms GIVE_UP = 60s;

// A JACK cycle of the test's own. A cycle runs every `period` until `stopAt`; in each, the
// process callback takes from the ring, in order, the messages written before the cycle began,
// unless the port buffer makes it leave a message (and those after it) for a later cycle.
class FakeCycle : public IJackCycle {
  public:
    static constexpr size_t RING = 16383;  // what a JACK ring of 16 KB holds

    FakeCycle(Ms period, std::optional<Ms> stopAt, bool shutDown)
        : m_period(period), m_stopAt(stopAt), m_shutDown(shutDown) {}

    State Read() const override {
        State state;
        state.shutDown = m_shutDown;
        state.cycles = m_cycles;
        state.takenMessages = m_takenMessages;
        state.takenRing = m_takenRing;
        return state;
    }
    Clock::time_point Now() const override { return START + m_elapsed; }
    void Pause() override {
        m_elapsed += LOOK;
        if (m_elapsed >= GIVE_UP) {
            m_gaveUp = true;
            m_shutDown = true;
        }
        while (m_nextCycle <= m_elapsed && (!m_stopAt || m_nextCycle < *m_stopAt)) {
            RunCycle();
            m_nextCycle += m_period;
        }
    }

    // A message of `length` bytes was written just now; the callback takes it `takenAfter`
    // later at the earliest.
    void Written(size_t length, Ms takenAfter) {
        m_pending.push_back({length, m_elapsed + takenAfter});
    }

    Ms Elapsed() const { return m_elapsed; }
    bool GaveUp() const { return m_gaveUp; }

  private:
    struct Pending {
        size_t length;
        Ms takenFrom;
    };

    void RunCycle() {
        // What the cycle took is counted before the cycle count goes up, as the real process
        // callback does.
        while (!m_pending.empty() && m_pending.front().takenFrom <= m_elapsed) {
            m_takenRing += JackRingCost(m_pending.front().length);
            ++m_takenMessages;
            m_pending.pop_front();
        }
        ++m_cycles;
    }

    static inline const Clock::time_point START = Clock::time_point{} + 1h;

    const Ms m_period;
    const std::optional<Ms> m_stopAt;
    bool m_shutDown;
    bool m_gaveUp = false;
    Ms m_elapsed{0};
    Ms m_nextCycle = m_period;
    uint64_t m_cycles = 1;
    uint64_t m_takenMessages = 0;
    size_t m_takenRing = 0;
    std::deque<Pending> m_pending;
};

// How long a step may take on the fake clock, both ends included.
struct Span {
    Ms min;
    Ms max;
};
constexpr Span AT_ONCE{0ms, 0ms};
// Returns in the n-th cycle after the step began.
constexpr Span Cycles(int n) {
    return {(n - 1) * PERIOD + LOOK, n * PERIOD};
}
// Returns within one period after `limit` has passed.
constexpr Span JustAfter(Ms limit) {
    return {limit + LOOK, limit + PERIOD};
}

struct Step {
    enum Op { SEND, FLUSH } op;
    size_t length = 0;  // SEND: the length of the message
    int times = 1;
    Ms takenAfter = 0ms;  // SEND: see FakeCycle::Written
    bool ok = true;
    Span waits = AT_ONCE;

    Step Times(int n) const {
        return With([&](Step& s) { s.times = n; });
    }
    Step TakenAfter(Ms delay) const {
        return With([&](Step& s) { s.takenAfter = delay; });
    }
    Step Fails() const {
        return With([&](Step& s) { s.ok = false; });
    }
    Step Waits(Span span) const {
        return With([&](Step& s) { s.waits = span; });
    }

  private:
    template <typename Change>
    Step With(Change change) const {
        Step copy = *this;
        change(copy);
        return copy;
    }
};

// A message written once WaitForRoom allows it, as JackMidiBackend::SendMessage does.
Step Send(size_t length) {
    return {.op = Step::SEND, .length = length};
}
// Everything written has been taken: JackMidiBackend::Flush.
Step Flush() {
    return {.op = Step::FLUSH};
}

struct PacerCase {
    const char* name;
    std::vector<Step> steps;
    Ms period = PERIOD;
    std::optional<Ms> cyclesStopAt = std::nullopt;  // no cycle runs from this time on
    bool shutDown = false;
    friend void PrintTo(const PacerCase& c, std::ostream* os) { *os << c.name; }
};

class JackPacerTest : public ::testing::TestWithParam<PacerCase> {};

TEST_P(JackPacerTest, WaitsAsLongAsTheRulesSayAndNoLonger) {
    const PacerCase& c = GetParam();
    FakeCycle cycle(c.period, c.cyclesStopAt, c.shutDown);
    JackPacer pacer(cycle, FakeCycle::RING);

    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        for (int n = 0; n < step.times; ++n) {
            const Ms start = cycle.Elapsed();
            bool ok = true;
            if (step.op == Step::SEND) {
                ok = pacer.WaitForRoom(step.length);
                if (ok) {
                    pacer.HandedOver(step.length);
                    cycle.Written(step.length, step.takenAfter);
                }
            } else {
                ok = pacer.WaitUntilSent();
            }
            const Ms waited = cycle.Elapsed() - start;
            ASSERT_FALSE(cycle.GaveUp()) << "step " << i << " never returned";
            EXPECT_EQ(ok, step.ok) << "step " << i << ", time " << n;
            EXPECT_GE(waited, step.waits.min) << "step " << i << ", time " << n;
            ASSERT_LE(waited, step.waits.max) << "step " << i << ", time " << n;
        }
    }
}

// The ring holds 16,383 bytes, and a message costs its length + 4 there.
INSTANTIATE_TEST_SUITE_P(
    Rules, JackPacerTest,
    ::testing::Values(
        // --- Ring room: what is written and not yet taken counts.
        PacerCase{"RingTakesWhatFitsExactly", {Send(8000), Send(8375)}},
        PacerCase{"RingOverflowWaitsForTheCycleThatTakesTheRest",
                  {Send(8000), Send(8376).Waits(Cycles(1))}},
        PacerCase{"SmallMessagesFillTheRingByTheirLengthWords",
                  {Send(1).Times(3276), Send(1).Waits(Cycles(1))}},
        // A message that the port buffer made the callback leave for later keeps its room.
        PacerCase{"MessageLeftForLaterKeepsItsRoom",
                  {Send(16379).TakenAfter(25ms), Send(1).Waits(Cycles(3))}},
        PacerCase{"FlushReturnsOnceEverythingIsTaken",
                  {Send(100).Times(3), Flush().Waits(Cycles(1))}},
        PacerCase{"FlushWaitsForAMessageLeftForLater",
                  {Send(100), Send(100).TakenAfter(25ms), Flush().Waits(Cycles(3))}},
        PacerCase{"FlushWithNothingWrittenReturnsAtOnce", {Flush()}},

        // --- The largest message: 16,379 bytes fill the ring; one more never goes in.
        PacerCase{"LargestMessageGoes", {Send(16379), Flush().Waits(Cycles(1))}},
        // Refused without waiting and without being booked: the ring is still free after it.
        PacerCase{"LongerMessageIsRefusedAtOnce", {Send(16380).Fails(), Send(16379)}},

        // --- A stalled server.
        PacerCase{.name = "NoCycleForTheStallLimitFailsAWaitForRoom",
                  .steps = {Send(16379), Send(16379).Fails().Waits(JustAfter(JACK_STALL_LIMIT))},
                  .cyclesStopAt = 0ms},
        // The limit counts from the last cycle (at 10 ms here), not from the start of the wait.
        PacerCase{.name = "NoCycleForTheStallLimitFailsAFlush",
                  .steps = {Send(10).TakenAfter(1h),
                            Flush().Fails().Waits(JustAfter(JACK_STALL_LIMIT + PERIOD))},
                  .cyclesStopAt = 15ms},
        PacerCase{.name = "SlowCyclesAreNoStall",
                  .steps = {Send(10).TakenAfter(3001ms), Flush().Waits({3001ms, 4500ms})},
                  .period = 1500ms},
        PacerCase{.name = "ServerShutDownFailsAtOnce",
                  .steps = {Send(10).Fails(), Flush().Fails()},
                  .shutDown = true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
