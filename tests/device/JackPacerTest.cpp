// The pacing of RtMidi's JACK output, driven by a JACK cycle and a clock that the test runs: a
// message waits exactly as long as the ring or the port buffer lacks room for it, a message
// that never arrives is called lost only after the grace period, and a server that stops running
// cycles fails the send. No JACK server is needed and nothing sleeps: the clock moves only when
// the pacer pauses, and every time below is on that clock.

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

// A JACK cycle of the test's own. A cycle runs every `period` until `stopAt`; in each, RtMidi's
// process call takes the messages written before the cycle began, in order, and the watch sees
// those that reach the port: a lost message never does, a late one not before its time.
class FakeCycle : public IJackCycle {
  public:
    static inline const JackLimits LIMITS{};  // jackd2's: ring 16,383, port buffer 32,732

    FakeCycle(bool watched, Ms period, std::optional<Ms> stopAt, bool shutDown)
        : m_watched(watched), m_period(period), m_stopAt(stopAt), m_shutDown(shutDown) {}

    State Read() const override {
        State state;
        state.shutDown = m_shutDown;
        state.cycles = m_cycles;
        state.seenEvents = m_seenEvents;
        state.seen = m_seen;
        return state;
    }
    bool Watching() const override { return m_watched; }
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

    // RtMidi was handed a message of `length` bytes just now; the watch may see it `seenAfter`
    // later at the earliest, never when that is empty.
    void Written(size_t length, std::optional<Ms> seenAfter) {
        if (seenAfter)
            m_pending.push_back({length, m_elapsed + *seenAfter});
    }

    Ms Elapsed() const { return m_elapsed; }
    bool GaveUp() const { return m_gaveUp; }

  private:
    struct Pending {
        size_t length;
        Ms seenFrom;
    };

    void RunCycle() {
        // The watch runs after RtMidi's client in the cycle and counts what it finds before the
        // cycle count goes up, as the real process callback does.
        while (!m_pending.empty() && m_pending.front().seenFrom <= m_elapsed) {
            const JackCost cost = LIMITS.CostOf(m_pending.front().length);
            m_seen.ring += cost.ring;
            m_seen.port += cost.port;
            ++m_seenEvents;
            m_pending.pop_front();
        }
        ++m_cycles;
    }

    static inline const Clock::time_point START = Clock::time_point{} + 1h;

    const bool m_watched;
    const Ms m_period;
    const std::optional<Ms> m_stopAt;
    bool m_shutDown;
    bool m_gaveUp = false;
    Ms m_elapsed{0};
    Ms m_nextCycle = m_period;
    // The watch client has run a cycle before the first send: its probe needs one.
    uint64_t m_cycles = 1;
    uint64_t m_seenEvents = 0;
    JackCost m_seen;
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
    enum Op { SEND, FLUSH, PASS } op;
    size_t length = 0;  // SEND: the length of the message
    int times = 1;
    std::optional<Ms> seenAfter = 0ms;  // SEND: see FakeCycle::Written
    Ms pass = 0ms;                      // PASS: how long the sender does nothing
    bool ok = true;
    Span waits = AT_ONCE;

    Step Times(int n) const {
        return With([&](Step& s) { s.times = n; });
    }
    Step Lost() const {
        return With([&](Step& s) { s.seenAfter.reset(); });
    }
    Step SeenAfter(Ms delay) const {
        return With([&](Step& s) { s.seenAfter = delay; });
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

// A message handed to RtMidi once WaitForRoom allows it, as RtMidiBackend::SendMessage does.
Step Send(size_t length) {
    return {.op = Step::SEND, .length = length};
}
// Everything handed over has left: RtMidiBackend::Flush.
Step Flush() {
    return {.op = Step::FLUSH};
}
// The sender does nothing while the cycles go on.
Step Pass(Ms time) {
    return {.op = Step::PASS, .pass = time};
}

constexpr bool WATCHED = true;
constexpr bool PER_CYCLE = false;

struct PacerCase {
    const char* name;
    bool watched;
    std::vector<Step> steps;
    Ms period = PERIOD;
    std::optional<Ms> cyclesStopAt = std::nullopt;  // no cycle runs from this time on
    bool shutDown = false;
    friend void PrintTo(const PacerCase& c, std::ostream* os) { *os << c.name; }
};

class JackPacerTest : public ::testing::TestWithParam<PacerCase> {};

TEST_P(JackPacerTest, WaitsAsLongAsTheRulesSayAndNoLonger) {
    const PacerCase& c = GetParam();
    FakeCycle cycle(c.watched, c.period, c.cyclesStopAt, c.shutDown);
    JackPacer pacer(cycle, FakeCycle::LIMITS);

    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        for (int n = 0; n < step.times; ++n) {
            const Ms start = cycle.Elapsed();
            bool ok = true;
            switch (step.op) {
                case Step::SEND:
                    ok = pacer.WaitForRoom(step.length);
                    if (ok) {
                        pacer.HandedOver(step.length);
                        cycle.Written(step.length, step.seenAfter);
                    }
                    break;
                case Step::FLUSH:
                    ok = pacer.WaitUntilSent();
                    break;
                case Step::PASS:
                    while (cycle.Elapsed() < start + step.pass)
                        cycle.Pause();
                    continue;
            }
            const Ms waited = cycle.Elapsed() - start;
            ASSERT_FALSE(cycle.GaveUp()) << "step " << i << " never returned";
            EXPECT_EQ(ok, step.ok) << "step " << i << ", time " << n;
            EXPECT_GE(waited, step.waits.min) << "step " << i << ", time " << n;
            ASSERT_LE(waited, step.waits.max) << "step " << i << ", time " << n;
        }
    }
}

// jackd2's limits: the ring holds 16,383 bytes and a message costs its length + 4 there; the
// port buffer holds 32,732 bytes and a message costs its length + 12 there.
INSTANTIATE_TEST_SUITE_P(
    Rules, JackPacerTest,
    ::testing::Values(
        // --- Ring room, with the watch: what is written and not yet seen counts.
        PacerCase{"RingTakesWhatFitsExactly", WATCHED, {Send(8000), Send(8375)}},
        PacerCase{"RingOverflowWaitsForTheCycleThatTakesTheRest",
                  WATCHED,
                  {Send(8000), Send(8376).Waits(Cycles(1))}},
        // --- Port-buffer room: small messages fill the port buffer long before the ring.
        PacerCase{"PortBufferTakesWhatFitsExactly", WATCHED, {Send(1).Times(2517)}},
        PacerCase{"PortBufferOverflowWaitsForTheNextCycle",
                  WATCHED,
                  {Send(1).Times(2517), Send(1).Waits(Cycles(1))}},
        PacerCase{"FlushReturnsOnceTheWatchHasSeenEverything",
                  WATCHED,
                  {Send(100).Times(3), Flush().Waits(Cycles(1))}},

        // --- The largest message: 16,379 bytes fill the ring; one more never leaves.
        PacerCase{"LargestMessageGoes", WATCHED, {Send(16379), Flush().Waits(Cycles(1))}},
        // Refused without waiting and without being booked: the ring is still free after it.
        PacerCase{"LongerMessageIsRefusedAtOnce", WATCHED, {Send(16380).Fails(), Send(16379)}},
        PacerCase{"LongerMessageIsRefusedAtOnceWithoutTheWatch",
                  PER_CYCLE,
                  {Send(16380).Fails(), Send(16379)}},

        // --- Per-cycle accounting without the watch: a message counts for the cycle it was
        // written in and the two after it, whatever happened to it.
        PacerCase{
            "PerCycleRingWaitsThreeCycles", PER_CYCLE, {Send(16379), Send(1).Waits(Cycles(3))}},
        PacerCase{"PerCyclePortBufferWaitsThreeCycles",
                  PER_CYCLE,
                  {Send(1).Times(2517), Send(1).Waits(Cycles(3))}},
        PacerCase{"PerCycleWritesOfConsecutiveCyclesAddUp",
                  PER_CYCLE,
                  {Send(8000), Pass(PERIOD), Send(8000), Pass(PERIOD), Send(400).Waits(Cycles(1))}},
        PacerCase{"PerCycleFlushWaitsThreeCyclesAndFreesTheRing",
                  PER_CYCLE,
                  {Send(16379), Flush().Waits(Cycles(3)), Send(16379)}},
        // Without the watch nothing tells a lost message apart from one that arrived.
        PacerCase{"PerCycleFlushCountsCyclesOnly",
                  PER_CYCLE,
                  {Send(10).Lost(), Flush().Waits(Cycles(3))}},

        // --- The grace period before a loss is called.
        PacerCase{"LostMessageIsCalledOnceTheGraceHasPassed",
                  WATCHED,
                  {Send(100).Lost(), Flush().Fails().Waits(JustAfter(JACK_LOSS_GRACE))}},
        PacerCase{"ArrivalWithinTheGraceIsNoLoss",
                  WATCHED,
                  {Send(100).SeenAfter(200ms), Flush().Waits(Cycles(20))}},
        PacerCase{"ArrivalAfterTheGraceComesTooLate",
                  WATCHED,
                  {Send(100).SeenAfter(300ms), Flush().Fails().Waits(JustAfter(JACK_LOSS_GRACE))}},
        // The grace runs from the last arrival, not from the start of the wait.
        PacerCase{
            "EachArrivalRestartsTheGrace",
            WATCHED,
            {Send(100).SeenAfter(200ms), Send(100).SeenAfter(400ms), Flush().Waits(Cycles(40))}},
        // No loss before RtMidi's process call has run since the write: with 200 ms cycles, that
        // is the third cycle, long after the grace.
        PacerCase{.name = "NoLossBeforeRtMidiHasRun",
                  .watched = WATCHED,
                  .steps = {Send(100).Lost(), Flush().Fails().Waits({401ms, 600ms})},
                  .period = 200ms},
        // A loss fails a send that waits for room as well, and the next send starts afresh.
        PacerCase{"AfterALossTheNextSendStartsAfresh",
                  WATCHED,
                  {Send(16379).Lost(), Send(16379).Fails().Waits(JustAfter(JACK_LOSS_GRACE)),
                   Send(16379), Flush().Waits(Cycles(1))}},

        // --- A stalled server.
        PacerCase{.name = "NoCycleForTheStallLimitFailsAWaitForRoom",
                  .watched = WATCHED,
                  .steps = {Send(16379), Send(16379).Fails().Waits(JustAfter(JACK_STALL_LIMIT))},
                  .cyclesStopAt = 0ms},
        // The limit counts from the last cycle (at 10 ms here), not from the start of the wait.
        PacerCase{.name = "NoCycleForTheStallLimitFailsAFlush",
                  .watched = PER_CYCLE,
                  .steps = {Send(10), Flush().Fails().Waits(JustAfter(JACK_STALL_LIMIT + PERIOD))},
                  .cyclesStopAt = 15ms},
        PacerCase{.name = "SlowCyclesAreNoStall",
                  .watched = PER_CYCLE,
                  .steps = {Send(10), Flush().Waits({3001ms, 4500ms})},
                  .period = 1500ms},
        PacerCase{.name = "ServerShutDownFailsAtOnce",
                  .watched = WATCHED,
                  .steps = {Send(10).Fails(), Flush().Fails()},
                  .shutDown = true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The limits learnt from the probe of an empty port buffer

struct ProbeCase {
    const char* name;
    size_t ringCapacity;
    size_t emptyRoom;
    size_t eventOverhead;
    size_t expectedOverhead;
    size_t expectedPortCapacity;
    size_t largestMessage;
};

class JackLimitsTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(JackLimitsTest, ComeFromTheProbeOrFallBackToJackd2) {
    const ProbeCase& c = GetParam();
    const JackLimits limits = JackLimitsFromProbe(c.ringCapacity, c.emptyRoom, c.eventOverhead);
    EXPECT_EQ(limits.ringCapacity, c.ringCapacity);
    EXPECT_EQ(limits.eventOverhead, c.expectedOverhead);
    EXPECT_EQ(limits.portCapacity, c.expectedPortCapacity);
    EXPECT_EQ(limits.LargestMessage(), c.largestMessage);
}

INSTANTIATE_TEST_SUITE_P(Probes, JackLimitsTest,
                         ::testing::Values(
                             // jackd2: 32,768 bytes less a 36-byte header, of which an empty buffer
                             // offers all but one event header.
                             ProbeCase{"Jackd2", 16383, 32720, 12, 12, 32732, 16379},
                             ProbeCase{"SmallerBufferAndHeaders", 16383, 8184, 8, 8, 8192, 16379},
                             ProbeCase{"SmallerRing", 8191, 32720, 12, 12, 32732, 8187},
                             ProbeCase{"NothingLearntFallsBack", 16383, 0, 0, 12, 32732, 16379},
                             ProbeCase{"RoomBelowOneHeaderFallsBack", 16383, 10, 12, 12, 32732,
                                       16379}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
