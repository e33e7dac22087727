// The watch over a send, driven by an output and a clock that the test runs: when it looks for
// the device, what it asks the output, and which text it gives for what it finds. No MIDI system
// is needed and nothing sleeps: the clock moves only between steps, and the fake output records
// every question it is asked.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "link/SendWatch.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

const std::string PORT = "Axe-Fx II:Axe-Fx II MIDI 1 24:0";

// What the user reads, letter for letter.
const std::string PORT_GONE = "The AxeFX is gone: its MIDI port \"" + PORT +
                              "\" no longer exists. The file did not arrive whole.";
const std::string DISCONNECTED =
    "The AxeFX is no longer connected: nothing links the program to its MIDI port \"" + PORT +
    "\". The file did not arrive whole.";
const std::string SERVER_STOPPED = "The JACK server stopped. The file did not arrive whole.";
// Texts of the output's own, passed through as they are.
const std::string OUTPUT_LOST = "the output lost a message";
const std::string TOO_LARGE = "the message is too large";

// What the watch asks the output, as the fake records it.
const std::string LOOK = "look " + PORT;
const std::string WRITE = "write 3";
const std::string WRITE_BEGINS = "write 3 begins";
const std::string FLUSH = "flush";
const std::string FLUSH_BEGINS = "flush begins";

// An output whose device and results the test sets before each step. `goneDuringOutput` is what
// the device turns into while a write or flush runs.
class FakeOutput : public IWatchedOutput {
  public:
    DeviceFinding LookForDevice(const std::string& devicePort) override {
        asked.push_back("look " + devicePort);
        return device;
    }
    OutputResult Write(const uint8_t*, size_t count, bool beginsSend) override {
        asked.push_back("write " + std::to_string(count) + (beginsSend ? " begins" : ""));
        return Output();
    }
    OutputResult Flush(bool beginsSend) override {
        asked.push_back(beginsSend ? FLUSH_BEGINS : FLUSH);
        return Output();
    }

    DeviceFinding device = DeviceFinding::There;
    std::optional<DeviceFinding> goneDuringOutput;
    OutputResult result;
    std::vector<std::string> asked;

  private:
    OutputResult Output() {
        if (goneDuringOutput)
            device = *goneDuringOutput;
        return result;
    }
};

struct Step {
    enum Op { SEND, FLUSH, CONFIRM, END_SEND } op;
    Ms after = 0ms;  // the clock moves this far before the step
    size_t length = 3;
    DeviceFinding device = DeviceFinding::There;
    std::optional<DeviceFinding> goneDuringOutput = std::nullopt;
    // What the write or flush comes to; for CONFIRM, what the output learnt since the flush.
    OutputResult result = OutputResult::Done();
    std::vector<std::string> asks = {};
    bool ok = true;
    // The watch's problem after the step.
    std::string problem = {};
    SendFailure failure = SendFailure::Other;

    Step Finds(DeviceFinding finding) const {
        return With([&](Step& s) { s.device = finding; });
    }
    Step GoneDuringOutput(DeviceFinding finding) const {
        return With([&](Step& s) { s.goneDuringOutput = finding; });
    }
    Step Output(OutputResult r) const {
        return With([&](Step& s) { s.result = r; });
    }
    Step Asks(std::vector<std::string> questions) const {
        return With([&](Step& s) { s.asks = questions; });
    }
    Step Fails(std::string text = {}, SendFailure kind = SendFailure::Other) const {
        return With([&](Step& s) {
            s.ok = false;
            s.problem = text;
            s.failure = kind;
        });
    }

  private:
    template <typename Change>
    Step With(Change change) const {
        Step copy = *this;
        change(copy);
        return copy;
    }
};

// A message of three bytes (or `length`), `after` the step before. It asks for a write by
// default, as a message within a send does.
Step Send(Ms after = 0ms, size_t length = 3) {
    return {.op = Step::SEND, .after = after, .length = length, .asks = {WRITE}};
}
// The first message of a send: the watch looks before it writes.
Step Begin(Ms after = 0ms) {
    return Send(after).Asks({LOOK, WRITE_BEGINS});
}
Step Flush(Ms after = 0ms) {
    return {.op = Step::FLUSH, .after = after, .asks = {FLUSH, LOOK}};
}
Step Confirm(Ms after = 0ms) {
    return {.op = Step::CONFIRM, .after = after, .asks = {LOOK}};
}
Step EndSend() {
    return {.op = Step::END_SEND};
}

struct WatchCase {
    const char* name;
    std::vector<Step> steps;
    friend void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }
};

class SendWatchTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(SendWatchTest, LooksWhenDueAndSaysWhatItFound) {
    const WatchCase& c = GetParam();
    FakeOutput output;
    Ms elapsed = 0ms;
    const Clock::time_point start = Clock::time_point{} + 1h;
    SendWatch watch(output, [&] { return start + elapsed; });
    watch.Watch(PORT);
    const std::vector<uint8_t> bytes(64, 0x11);

    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        elapsed += step.after;
        output.device = step.device;
        output.goneDuringOutput = step.goneDuringOutput;
        output.result = step.result;
        output.asked.clear();
        bool ok = true;
        switch (step.op) {
            case Step::SEND:
                ok = watch.Send(bytes.data(), step.length);
                break;
            case Step::FLUSH:
                ok = watch.Flush();
                break;
            case Step::CONFIRM:
                ok = watch.Confirm(step.result);
                break;
            case Step::END_SEND:
                watch.EndSend();
                break;
        }
        const std::vector<std::string> noQuestions;
        EXPECT_EQ(output.asked, step.op == Step::END_SEND ? noQuestions : step.asks)
            << "step " << i;
        EXPECT_EQ(ok, step.ok) << "step " << i;
        EXPECT_EQ(watch.Problem(), step.problem) << "step " << i;
        EXPECT_EQ(watch.Failure(), step.failure) << "step " << i;
    }
}

using Result = OutputResult;
using Found = DeviceFinding;

INSTANTIATE_TEST_SUITE_P(
    Rules, SendWatchTest,
    ::testing::Values(
        // --- When the watch looks: before a send, then once the last look is 50 ms old.
        WatchCase{"LooksBeforeTheFirstMessageOnly", {Begin(), Send(10ms), Send(39ms)}},
        WatchCase{"LooksAgainOnceTheIntervalHasPassed",
                  {Begin(), Send(49ms), Send(1ms).Asks({LOOK, WRITE})}},
        // The interval counts from the last look, not from the start of the send, and the looks
        // go on for as long as the send does.
        WatchCase{
            "TheIntervalCountsFromTheLastLook",
            {Begin(), Send(50ms).Asks({LOOK, WRITE}), Send(49ms), Send(1ms).Asks({LOOK, WRITE}),
             Send(30ms), Send(30ms).Asks({LOOK, WRITE}), Send(200ms).Asks({LOOK, WRITE})}},
        // Between two looks the watch asks nothing: a device gone meanwhile shows at the next.
        WatchCase{"ADeviceGoneBetweenLooksShowsAtTheNextLook",
                  {Begin(), Send(20ms).Finds(Found::PortGone),
                   Send(30ms)
                       .Finds(Found::PortGone)
                       .Asks({LOOK})
                       .Fails(PORT_GONE, SendFailure::DeviceLost)}},

        // --- What it says for what it finds, before a send and during one.
        WatchCase{"PortGoneBeforeTheSend",
                  {Begin()
                       .Finds(Found::PortGone)
                       .Asks({LOOK})
                       .Fails(PORT_GONE, SendFailure::DeviceLost)}},
        WatchCase{"ConnectionLostDuringTheSend",
                  {Begin(), Send(60ms)
                                .Finds(Found::Disconnected)
                                .Asks({LOOK})
                                .Fails(DISCONNECTED, SendFailure::DeviceLost)}},
        // A stopped server is no lost device: the link has nothing to look for again.
        WatchCase{"ServerStoppedDuringTheSend",
                  {Begin(), Send(50ms)
                                .Finds(Found::ServerStopped)
                                .Asks({LOOK})
                                .Fails(SERVER_STOPPED, SendFailure::Other)}},
        // A failed message ends the send: the next message begins one, with a look and without
        // the old problem.
        WatchCase{
            "AFailedMessageEndsTheSend",
            {Begin().Finds(Found::PortGone).Asks({LOOK}).Fails(PORT_GONE, SendFailure::DeviceLost),
             Begin(1ms)}},

        // --- Failures of the output.
        // One a lost device also causes: the watch looks, and the output's text holds only while
        // the device is there.
        WatchCase{"OutputFailureWithTheDeviceThere",
                  {Begin(),
                   Send(10ms)
                       .Output(Result::FailedUnlessDeviceGone(OUTPUT_LOST, SendFailure::LateCycle))
                       .Asks({WRITE, LOOK})
                       .Fails(OUTPUT_LOST, SendFailure::LateCycle)}},
        WatchCase{"OutputFailureWithTheDeviceGone",
                  {Begin(),
                   Send(10ms)
                       .Output(Result::FailedUnlessDeviceGone(OUTPUT_LOST, SendFailure::LateCycle))
                       .GoneDuringOutput(Found::Disconnected)
                       .Asks({WRITE, LOOK})
                       .Fails(DISCONNECTED, SendFailure::DeviceLost)}},
        // One of the output's own asks nothing more, and one without a text leaves no text.
        WatchCase{"OutputFailureOfItsOwn",
                  {Begin()
                       .Output(Result::Failed(TOO_LARGE))
                       .GoneDuringOutput(Found::PortGone)
                       .Fails(TOO_LARGE)}},
        WatchCase{"OutputFailureWithoutAText",
                  {Begin(), Send(10ms).Output(Result::Failed()).Fails()}},
        // An empty message carries nothing and begins nothing: the output only says whether it
        // is open.
        WatchCase{
            "AnEmptyMessageBeginsNoSend",
            {Send(0ms, 0).Asks({"write 0 begins"}), Begin(1ms), Send(0ms, 0).Asks({"write 0"})}},

        // --- The end of a send: a flush always looks, whenever the last look was.
        WatchCase{"FlushLooksOnceTheOutputIsDone", {Begin(), Flush(1ms), Begin(1ms)}},
        WatchCase{"FlushFailureWithTheDeviceThere",
                  {Begin(), Flush()
                                .Output(Result::Failed(OUTPUT_LOST, SendFailure::DeviceLost))
                                .Fails(OUTPUT_LOST, SendFailure::DeviceLost)}},
        // Whatever the output saw, a device gone by the end of the send is the reason.
        WatchCase{"DeviceGoneDuringTheFlush",
                  {Begin(), Flush(5ms)
                                .Output(Result::Failed(OUTPUT_LOST, SendFailure::LateCycle))
                                .GoneDuringOutput(Found::ServerStopped)
                                .Fails(SERVER_STOPPED)}},
        WatchCase{
            "DeviceGoneDuringASuccessfulFlush",
            {Begin(),
             Flush().GoneDuringOutput(Found::PortGone).Fails(PORT_GONE, SendFailure::DeviceLost)}},
        // A flush with no message before it begins a send of its own, without the old problem.
        WatchCase{
            "FlushWithoutAMessageBeginsASend",
            {Begin().Finds(Found::PortGone).Asks({LOOK}).Fails(PORT_GONE, SendFailure::DeviceLost),
             Flush(1ms).Asks({FLUSH_BEGINS, LOOK})}},
        // A send ended without a flush: the next message begins a new one.
        WatchCase{"EndSendEndsTheSend", {Begin(), EndSend(), Begin(1ms)}},

        // --- Confirming a flushed send: one more look, then what the output learnt since.
        WatchCase{"ConfirmTakesTheNewsWhenTheDeviceIsThere",
                  {Begin(), Flush(), Confirm(100ms),
                   Confirm()
                       .Output(Result::Failed(OUTPUT_LOST, SendFailure::LateCycle))
                       .Fails(OUTPUT_LOST, SendFailure::LateCycle)}},
        WatchCase{"ConfirmFindsTheDeviceGone",
                  {Begin(), Flush(),
                   Confirm(100ms)
                       .Finds(Found::Disconnected)
                       .Output(Result::Failed(OUTPUT_LOST, SendFailure::LateCycle))
                       .Fails(DISCONNECTED, SendFailure::DeviceLost)}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no output open there is no port: the watch asks about none, and the output answers for
// what it still knows (a server that stopped, say).
TEST(SendWatchClosedTest, AsksAboutNoPortOnceTheOutputCloses) {
    FakeOutput output;
    SendWatch watch(output, [] { return Clock::time_point{}; });
    watch.Watch(PORT);
    const uint8_t bytes[3] = {0xF0, 0x01, 0xF7};
    ASSERT_TRUE(watch.Send(bytes, 3));
    watch.Watch({});
    output.asked.clear();
    output.device = DeviceFinding::ServerStopped;
    EXPECT_FALSE(watch.Flush());
    EXPECT_EQ(output.asked, (std::vector<std::string>{FLUSH_BEGINS, "look "}));
    EXPECT_EQ(watch.Problem(), SERVER_STOPPED);
}

}  // namespace
