// The pacing of RtMidi's ALSA output over a kernel counter and a clock that the test runs: no
// more bytes are ever in flight than the bridge's buffer holds (another program's bytes in it
// included), a counter that stops moving fails the send, and without a counter the pacer
// assumes MIDI wire speed. Nothing sleeps: the clock moves only when the pacer pauses.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/AlsaPacer.h"
#include "link/ProcAsound.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

constexpr Ms LOOK = 1ms;
constexpr Ms GIVE_UP = 60s;

// What the kernel shows of the port's buffer while it is open, in the fake below.
struct ShownBuffer {
    uint64_t size = ALSA_OUTPUT_WINDOW;
    uint64_t foreign = 0;  // another program's bytes waiting in it when the send starts
};

// A port whose substream transmits `rate` bytes a millisecond, first in first out, from what has
// been written to it, until `stopAt`. With `counted` false the kernel publishes no count; with a
// shown buffer it also shows the buffer's size and fill. The fake records the most bytes ever
// written and not yet transmitted, which the bridge would have dropped past its buffer.
class FakeAlsaOutput : public IAlsaOutput {
  public:
    FakeAlsaOutput(bool counted, uint64_t rate, std::optional<Ms> stopAt, uint64_t start,
                   std::optional<ShownBuffer> shown = std::nullopt)
        : m_counted(counted),
          m_rate(rate),
          m_stopAt(stopAt),
          m_transmitted(start),
          m_shown(shown),
          m_queued(shown ? shown->foreign : 0),
          m_mostQueued(m_queued) {}

    RawmidiOutputState Look() const override {
        if (!m_counted)
            return {};
        RawmidiOutputState state{m_transmitted, std::nullopt};
        if (m_shown)
            state.buffer = RawmidiBuffer{m_shown->size, m_queued};
        return state;
    }
    Clock::time_point Now() const override { return Clock::time_point{} + m_elapsed; }
    void Pause() override {
        m_elapsed += LOOK;
        if (m_elapsed >= GIVE_UP)
            throw std::runtime_error("the pacer never decided");
        if (!m_stopAt || m_elapsed < *m_stopAt) {
            const uint64_t now = std::min(m_queued, m_rate);
            m_queued -= now;
            m_transmitted += now;
        }
    }

    void Written(size_t count) {
        m_queued += count;
        m_mostQueued = std::max(m_mostQueued, m_queued);
    }
    uint64_t MostQueued() const { return m_mostQueued; }
    uint64_t Queued() const { return m_queued; }
    Ms Elapsed() const { return m_elapsed; }

  private:
    bool m_counted;
    uint64_t m_rate;
    std::optional<Ms> m_stopAt;
    uint64_t m_transmitted;
    std::optional<ShownBuffer> m_shown;
    uint64_t m_queued;
    uint64_t m_mostQueued;
    Ms m_elapsed{0};
};

struct PacingCase {
    std::string name;
    bool counted;
    uint64_t rate;  // bytes a millisecond that the port transmits
    std::optional<Ms> stopAt;
    uint64_t counterAtOpen;
    std::vector<size_t> messages;
    bool expectSent;
    Ms leastTime;  // on the test's clock: the least that the send must have taken
    std::optional<ShownBuffer> shown = std::nullopt;
};

void PrintTo(const PacingCase& c, std::ostream* os) {
    *os << c.name;
}

class AlsaPacerTable : public ::testing::TestWithParam<PacingCase> {};

TEST_P(AlsaPacerTable, KeepsTheBufferFromOverflowing) {
    const PacingCase& c = GetParam();
    FakeAlsaOutput output(c.counted, c.rate, c.stopAt, c.counterAtOpen, c.shown);
    AlsaPacer pacer(output);
    EXPECT_EQ(pacer.Counted(), c.counted);

    bool sent = true;
    for (size_t count : c.messages) {
        if (!pacer.WaitForRoom(count)) {
            sent = false;
            break;
        }
        output.Written(count);
        pacer.HandedOver(count);
    }
    sent = sent && pacer.WaitUntilSent();

    EXPECT_EQ(sent, c.expectSent);
    if (c.counted) {
        EXPECT_LE(output.MostQueued(), c.shown ? c.shown->size : ALSA_OUTPUT_WINDOW);
        if (sent) {
            EXPECT_EQ(output.Queued(), 0u) << "reported as sent with bytes still in the buffer";
        }
    }
    EXPECT_GE(output.Elapsed(), c.leastTime);
}

// A preset: 1 header, 60 data messages of 200 bytes, 1 closing message.
std::vector<size_t> Preset() {
    std::vector<size_t> messages{13};
    messages.insert(messages.end(), 60, 200);
    messages.push_back(11);
    return messages;
}
constexpr size_t PRESET_BYTES = 13 + 60 * 200 + 11;

INSTANTIATE_TEST_SUITE_P(
    Cases, AlsaPacerTable,
    ::testing::Values(
        // The kernel counts: the send waits for the port and no more.
        PacingCase{"CountedFastPort", true, 1000, std::nullopt, 0, Preset(), true, 0ms},
        PacingCase{"CountedSlowPort", true, 3, std::nullopt, 0, Preset(), true,
                   Ms(PRESET_BYTES / 3 - 1)},
        // The counter did not start at zero (an earlier send through the same port).
        PacingCase{"CountedFromEarlierTraffic", true, 50, std::nullopt, 123456, Preset(), true,
                   0ms},
        // A port that stops taking data: the counter stands still and the send fails.
        PacingCase{"CountedPortStops", true, 10, 200ms, 0, Preset(), false, 2000ms},
        PacingCase{
            "CountedPortTakesNothing", true, 0, std::nullopt, 0, {4000, 4000}, false, 2000ms},
        // A message the buffer can never hold is refused before anything waits.
        PacingCase{
            "CountedMessageLargerThanTheBuffer", true, 1000, std::nullopt, 0, {4097}, false, 0ms},
        // No counter: wire speed, 3,125 bytes a second, whatever the port does.
        PacingCase{"UncountedTakesWireTime", false, 0, std::nullopt, 0, Preset(), true,
                   Ms(PRESET_BYTES * 1000 / ALSA_ASSUMED_BYTES_PER_SECOND)},
        PacingCase{"UncountedSmallMessage", false, 0, std::nullopt, 0, {8}, true, 2ms},
        // Another program's bytes wait in the buffer when the send starts. They leave first and
        // count as transmitted, but they are not ours: the buffer's own fill keeps the send
        // within it, and it ends only once the buffer is empty.
        PacingCase{"AnotherProgramsBytesInTheBuffer", true, 5, std::nullopt, 0, Preset(), true,
                   Ms((3000 + PRESET_BYTES) / 5 - 1), ShownBuffer{ALSA_OUTPUT_WINDOW, 3000}},
        PacingCase{"AnotherProgramFilledTheBuffer", true, 20, std::nullopt, 0, Preset(), true,
                   Ms((4096 + PRESET_BYTES) / 20 - 1), ShownBuffer{ALSA_OUTPUT_WINDOW, 4096}},
        // A kernel buffer smaller than the window: the buffer is the limit.
        PacingCase{"SmallerKernelBuffer", true, 2, std::nullopt, 0, Preset(), true,
                   Ms(PRESET_BYTES / 2 - 1), ShownBuffer{1024, 0}}),
    [](const ::testing::TestParamInfo<PacingCase>& info) { return info.param.name; });

TEST(AlsaPacerTest, WithoutACounterNeverLetsMoreThanTheWindowBeInFlight) {
    FakeAlsaOutput output(false, 0, std::nullopt, 0);
    AlsaPacer pacer(output);
    for (size_t count : Preset()) {
        ASSERT_TRUE(pacer.WaitForRoom(count));
        pacer.HandedOver(count);
        EXPECT_LE(pacer.InFlight(), ALSA_OUTPUT_WINDOW);
    }
    EXPECT_GT(pacer.InFlight(), 0u);
    EXPECT_TRUE(pacer.WaitUntilSent());
    EXPECT_EQ(pacer.InFlight(), 0u);
}

// /proc/asound/cardN/midiD as the kernel writes it.
constexpr const char* PROC_TWO_OUTPUTS =
    "Axe-Fx II\n"
    "\n"
    "Output 0\n"
    "  Tx bytes     : 1234\n"
    "Output 1\n"
    "  Tx bytes     : 98765432109\n"
    "Input 0\n"
    "  Rx bytes     : 77\n";

struct ProcCase {
    const char* name;
    std::string text;
    int substream;
    std::optional<uint64_t> expected;
};

class RawmidiCountTable : public ::testing::TestWithParam<ProcCase> {};

TEST_P(RawmidiCountTable, ReadsTheTransmittedBytes) {
    const ProcCase& c = GetParam();
    EXPECT_EQ(RawmidiTransmittedBytes(c.text, c.substream), c.expected);
}

struct BufferCase {
    const char* name;
    std::string text;
    int substream;
    std::optional<RawmidiBuffer> expected;
};

class RawmidiBufferTable : public ::testing::TestWithParam<BufferCase> {};

TEST_P(RawmidiBufferTable, ReadsTheBufferOfAnOpenOutput) {
    const BufferCase& c = GetParam();
    EXPECT_EQ(RawmidiOutputBuffer(c.text, c.substream), c.expected);
}

// As the kernel writes it: the count first, then the lines of an open substream.
constexpr const char* PROC_SECOND_OPEN =
    "Axe-Fx II\n\nOutput 0\n  Tx bytes     : 10\nOutput 1\n  Tx bytes     : 5000\n"
    "  Owner PID    : 42\n  Mode         : native\n  Buffer size  : 4096\n"
    "  Avail        : 1000\nInput 0\n  Rx bytes     : 0\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RawmidiBufferTable,
    ::testing::Values(BufferCase{"Open", PROC_SECOND_OPEN, 1, RawmidiBuffer{4096, 3096}},
                      // Closed: no buffer lines, and the next block's must not count.
                      BufferCase{"Closed", PROC_SECOND_OPEN, 0, std::nullopt},
                      BufferCase{"NoSuchOutput", PROC_SECOND_OPEN, 2, std::nullopt},
                      BufferCase{"MoreRoomThanTheBuffer",
                                 "X\n\nOutput 0\n  Tx bytes     : 1\n  Buffer size  : 10\n"
                                 "  Avail        : 11\n",
                                 0, std::nullopt},
                      BufferCase{"NoAvail",
                                 "X\n\nOutput 0\n  Tx bytes     : 1\n  Buffer size  : 10\n", 0,
                                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Cases, RawmidiCountTable,
    ::testing::Values(
        ProcCase{"FirstOutput", PROC_TWO_OUTPUTS, 0, 1234},
        ProcCase{"SecondOutput", PROC_TWO_OUTPUTS, 1, 98765432109},
        ProcCase{"NoSuchOutput", PROC_TWO_OUTPUTS, 2, std::nullopt},
        // An input-only device has no output count; the input's count must not pass for one.
        ProcCase{"InputOnly", "Keyboard\n\nInput 0\n  Rx bytes     : 5\n", 0, std::nullopt},
        // The count of an open output carries more lines after it.
        ProcCase{"OpenOutput",
                 "Axe-Fx II\n\nOutput 0\n  Owner PID    : 42\n  Mode         : native\n"
                 "  Buffer size  : 4096\n  Avail        : 4096\n  Tx bytes     : 16\n",
                 0, 16},
        ProcCase{"Garbled", "Axe-Fx II\n\nOutput 0\n  Tx bytes     : many\n", 0, std::nullopt},
        ProcCase{"Empty", "", 0, std::nullopt}),
    [](const ::testing::TestParamInfo<ProcCase>& info) { return std::string(info.param.name); });

}  // namespace
