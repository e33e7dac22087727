// CDeviceLink over real MIDI ports against toneferry-sim: finding the ports, the WHO_AM_I
// handshake with its time-out, and the closing message.
#include <gtest/gtest.h>

#include <thread>

#include "MidiTestSupport.h"
#include "SimulatorProcess.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

struct HandshakeCase {
    const char* what;
    uint8_t model;
    int unrelatedBeforeAnswer;
    Bytes followUp;
    friend void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.what; }
};

class MidiHandshakeTest : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(MidiHandshakeTest, LearnsTheModelAndSendsTheFollowUp) {
    const HandshakeCase& c = GetParam();
    SimulatorProcess sim({.model = c.model, .unrelatedBeforeAnswer = c.unrelatedBeforeAnswer});
    ASSERT_TRUE(sim.Start()) << sim.Error();
    ProgramLink real;

    ASSERT_TRUE(real.link->Connect());
    EXPECT_EQ(real.link->Model(), c.model);
    EXPECT_TRUE(real.prompts.boxes.empty());
    ASSERT_TRUE(sim.WaitForMessages(2));
    EXPECT_EQ(sim.RecordedMessages(), (std::vector<Bytes>{WHO_AM_I_BYTES, c.followUp}));
}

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
    real.link->SetReplyTimeout(c.replyTimeout);

    EXPECT_EQ(real.link->Connect(), c.connects);
    if (c.connects) {
        EXPECT_EQ(real.link->Model(), 0x06);
        EXPECT_TRUE(real.prompts.boxes.empty());
    } else {
        EXPECT_EQ(real.prompts.boxes, std::vector<std::string>{TEXT_NO_WHO_AM_I_ANSWER});
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, MidiLateAnswerTest,
                         ::testing::Values(LateAnswerCase{"WellWithin", 300ms, 3000ms, true},
                                           LateAnswerCase{"AfterTheTimeout", 2000ms, 500ms, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(DeviceLinkOverMidiTest, SilentDeviceFailsAfterFourSecondsWithTheFirmwareText) {
    SimulatorProcess sim({.neverAnswer = true});
    ASSERT_TRUE(sim.Start()) << sim.Error();
    ProgramLink real;

    EXPECT_FALSE(real.link->Connect());
    EXPECT_EQ(real.prompts.boxes,
              std::vector<std::string>{"Your AxeFX did not answer to WHO_AM_I message, it must "
                                       "have firmware 13.03 or superior."});
    ASSERT_TRUE(sim.WaitForMessages(1));
    EXPECT_EQ(sim.RecordedMessages().front(), WHO_AM_I_BYTES);
}

TEST(DeviceLinkOverMidiTest, WithoutAnAxePortListsEveryOutputPortAndOpensNothing) {
    // "Axe" is not "AXE": the search is case-sensitive.
    SimulatorProcess sim({.name = "Axe-Fx II Sim"});
    ASSERT_TRUE(sim.Start()) << sim.Error();
    const std::vector<std::string> outputs = CreateMidiBackend()->OutputPortNames();
    ASSERT_NE(std::find_if(outputs.begin(), outputs.end(),
                           [](const std::string& name) {
                               return name.find("Axe-Fx II Sim") != std::string::npos;
                           }),
              outputs.end());
    ProgramLink real;

    EXPECT_FALSE(real.link->Connect());
    EXPECT_EQ(real.prompts.boxes, outputs);
    EXPECT_FALSE(real.backend->IsOutputOpen());
    EXPECT_FALSE(real.backend->IsInputOpen());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sim.RecordedSize(), 0u);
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
        ProgramLink real;
        ASSERT_TRUE(real.link->Connect());
    }
    ASSERT_TRUE(sim.WaitForMessages(3));
    const auto messages = sim.RecordedMessages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages.back(), c.closing);
}

INSTANTIATE_TEST_SUITE_P(
    Models, MidiClosingTest,
    ::testing::Values(
        ClosingCase{"AxeFxII", 0x03, {0xF0, 0x00, 0x01, 0x74, 0x03, 0x42, 0x44, 0xF7}},
        ClosingCase{"AxeFxIIXL", 0x06, {0xF0, 0x00, 0x01, 0x74, 0x06, 0x42, 0x41, 0xF7}}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
