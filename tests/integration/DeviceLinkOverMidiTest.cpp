// CDeviceLink over real MIDI ports against toneferry-sim: finding the ports, the WHO_AM_I
// handshake with its time-out, and the closing message.
#include <gtest/gtest.h>

#include <algorithm>

#include "Arrivals.h"
#include "MidiTestSupport.h"
#include "SimulatorProcess.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

struct HandshakeCase {
    const char* what;
    uint8_t model;
    // Messages the simulator sends ahead of its WHO_AM_I answer, which Connect has to pass over.
    int unrelatedBeforeAnswer;
    Bytes followUp;
    friend void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.what; }
};

class MidiHandshakeTest : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(MidiHandshakeTest, LearnsTheModelAndSendsTheFollowUp) {
    const HandshakeCase& c = GetParam();
    SimulatorProcess sim({.model = c.model, .unrelatedBeforeAnswer = c.unrelatedBeforeAnswer});
    // The simulator's ports must exist before Connect looks for them.
    ASSERT_TRUE(sim.Start()) << sim.Error();
    ProgramLink real;

    ASSERT_TRUE(real.link->Connect());
    EXPECT_EQ(real.link->Model(), c.model);
    EXPECT_TRUE(real.prompts.boxes.empty());
    // A fresh cursor takes in the record from its beginning, so the handshake itself is judged and
    // not just what follows it.
    ArrivalCursor fromTheStart;
    EXPECT_TRUE(ArrivedBeforeMarker(*real.link, sim, fromTheStart,
                                    {PlainSend(WHO_AM_I_BYTES), PlainSend(c.followUp)}));
}

// The expected follow-ups are written out, not built by the program's own code. The byte before F7
// is the XOR of the bytes ahead of it with bit 7 cleared: for model 0x03, F0 ^ 00 ^ 01 ^ 74 ^ 03 ^
// 08 is 8E, which gives 0E.
INSTANTIATE_TEST_SUITE_P(
    Models, MidiHandshakeTest,
    ::testing::Values(
        HandshakeCase{"AxeFxII", 0x03, 0, {0xF0, 0x00, 0x01, 0x74, 0x03, 0x08, 0x0E, 0xF7}},
        HandshakeCase{"AxeFxIIXL", 0x06, 0, {0xF0, 0x00, 0x01, 0x74, 0x06, 0x08, 0x0B, 0xF7}},
        HandshakeCase{"XlPlus", 0x07, 0, {0xF0, 0x00, 0x01, 0x74, 0x07, 0x08, 0x0A, 0xF7}},
        // The answer is looked for in every message that arrives, not only the first.
        HandshakeCase{"AfterTwoUnrelatedMessages",
                      0x03,
                      2,
                      {0xF0, 0x00, 0x01, 0x74, 0x03, 0x08, 0x0E, 0xF7}}),
    [](const auto& info) { return std::string(info.param.what); });

struct LateAnswerCase {
    const char* what;
    std::chrono::milliseconds answerDelay;
    std::chrono::milliseconds replyTimeout;
    bool connects;
    friend void PrintTo(const LateAnswerCase& c, std::ostream* os) { *os << c.what; }
};

class MidiLateAnswerTest : public ::testing::TestWithParam<LateAnswerCase> {};

TEST_P(MidiLateAnswerTest, CountsOnlyWithinTheReplyTimeout) {
    const LateAnswerCase& c = GetParam();
    SimulatorProcess sim({.model = 0x06, .answerDelay = c.answerDelay});
    ASSERT_TRUE(sim.Start()) << sim.Error();
    ProgramLink real;
    // Has to come before Connect, which does the waiting.
    real.link->SetReplyTimeout(c.replyTimeout);

    EXPECT_EQ(real.link->Connect(), c.connects);
    if (c.connects) {
        EXPECT_EQ(real.link->Model(), 0x06);
        EXPECT_TRUE(real.prompts.boxes.empty());
    } else {
        EXPECT_EQ(real.prompts.boxes, std::vector<std::string>{TEXT_NO_WHO_AM_I_ANSWER});
    }
}

// In the second case the link gives up after 500 ms, about a second and a half before the answer
// is due, so the margin does not hang on scheduling.
INSTANTIATE_TEST_SUITE_P(Delays, MidiLateAnswerTest,
                         ::testing::Values(LateAnswerCase{"WellWithin", 300ms, SIMULATOR_WAIT,
                                                          true},
                                           LateAnswerCase{"AfterTheTimeout", 2000ms, 500ms, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(DeviceLinkOverMidiTest, SilentDeviceFailsAfterFourSecondsWithTheFirmwareText) {
    SimulatorProcess sim({.neverAnswer = true});
    ASSERT_TRUE(sim.Start()) << sim.Error();
    // The reply time-out is left as the link sets it, so this test waits out the full default.
    ProgramLink real;

    EXPECT_FALSE(real.link->Connect());
    // The text is spelled out here instead of using the constant, so a change in its wording fails
    // the test.
    EXPECT_EQ(real.prompts.boxes,
              std::vector<std::string>{"Your AxeFX did not answer to WHO_AM_I message, it must "
                                       "have firmware 13.03 or superior."});
    // The record is filled by another process, so the test waits for it; stopping here on failure
    // also keeps front() from being called on an empty list.
    ASSERT_TRUE(sim.WaitForMessages(1));
    EXPECT_EQ(sim.RecordedMessages().front(), WHO_AM_I_BYTES);
}

TEST(DeviceLinkOverMidiTest, WithoutAnAxePortListsEveryOutputPortAndOpensNothing) {
    // "Axe" is not "AXE": the search is case-sensitive.
    SimulatorProcess sim({.name = "Axe-Fx II Sim"});
    ASSERT_TRUE(sim.Start()) << sim.Error();
    const std::vector<std::string> outputs = CreateMidiBackend()->OutputPortNames();
    // Proves that the simulator's port was there to be found; otherwise the failed Connect could
    // merely mean that no simulator was listed.
    ASSERT_NE(std::find_if(outputs.begin(), outputs.end(),
                           [](const std::string& name) {
                               return name.find("Axe-Fx II Sim") != std::string::npos;
                           }),
              outputs.end());
    ProgramLink real;

    EXPECT_FALSE(real.link->Connect());
    // One box for each output port, in the order of the list.
    EXPECT_EQ(real.prompts.boxes, outputs);
    EXPECT_FALSE(real.backend->IsOutputOpen());
    EXPECT_FALSE(real.backend->IsInputOpen());
    // A marker from the program's own output port, opened now on the simulator's port, arrives
    // after anything that the failed Connect may have sent there: nothing did.
    const auto port = std::find_if(outputs.begin(), outputs.end(), [](const std::string& name) {
        return name.find("Axe-Fx II Sim") != std::string::npos;
    });
    // The position in the list serves as the port number, so the list taken earlier must still
    // match the ports. The iterator is valid because the same search succeeded above.
    ASSERT_TRUE(
        real.backend->OpenOutput(static_cast<unsigned>(port - outputs.begin()), "RtMidi Output"));
    const Bytes marker = MarkerMessage(0x03);
    ASSERT_TRUE(real.backend->SendMessage(marker.data(), marker.size()));
    ASSERT_TRUE(real.backend->Flush());
    // Starts at the beginning of the record, so anything sent during Connect would be among the
    // arrivals.
    size_t from = 0;
    const auto arrived = ArrivalsBefore(sim, from, marker);
    ASSERT_TRUE(arrived) << "the marker did not arrive";
    // With no sends expected and no resends allowed, a single byte ahead of the marker fails the
    // test.
    EXPECT_TRUE(ArrivedAsSent({}, *arrived, 0));
}

struct ClosingCase {
    const char* what;
    uint8_t model;
    Bytes closing;
    friend void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.what; }
};

class MidiClosingTest : public ::testing::TestWithParam<ClosingCase> {};

TEST_P(MidiClosingTest, DestroyingTheLinkSendsTheClosingMessageLast) {
    const ClosingCase& c = GetParam();
    SimulatorProcess sim({.model = c.model});
    ASSERT_TRUE(sim.Start()) << sim.Error();
    {
        // The inner scope destroys the link while the simulator is still running, so the closing
        // message has a receiver.
        ProgramLink real;
        ASSERT_TRUE(real.link->Connect());
    }
    // Nothing is sent once the link is gone: when the simulator has stopped, after three
    // messages have come, its record holds everything.
    EXPECT_TRUE(sim.WaitForMessages(3));
    ASSERT_TRUE(sim.Stop()) << sim.Error();
    const Bytes followUp = BuildHandshakeFollowup(c.model);
    // The sends are compared in order over the whole record, so the closing message must come last
    // and nothing may follow it.
    EXPECT_TRUE(
        ArrivedAsSent({PlainSend(WHO_AM_I_BYTES), PlainSend(followUp), PlainSend(c.closing)},
                      sim.RecordedBytes(), 0));
}

// The last byte before F7 follows the same XOR rule as in the follow-ups: for model 0x06, F0 ^ 00
// ^ 01 ^ 74 ^ 06 ^ 42 is C1, and clearing bit 7 gives 41.
INSTANTIATE_TEST_SUITE_P(
    Models, MidiClosingTest,
    ::testing::Values(
        ClosingCase{"AxeFxII", 0x03, {0xF0, 0x00, 0x01, 0x74, 0x03, 0x42, 0x44, 0xF7}},
        ClosingCase{"AxeFxIIXL", 0x06, {0xF0, 0x00, 0x01, 0x74, 0x06, 0x42, 0x41, 0xF7}}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
