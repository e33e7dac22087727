// The device link over a fake MIDI layer: port discovery, the WHO_AM_I handshake, the closing
// message and how an image is handed over. Nothing here needs a device or a MIDI driver.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ByteStrings.h"
#include "FakeMidiBackend.h"
#include "LinkHarness.h"
#include "ScriptedPrompts.h"
#include "link/DeviceLink.h"

using bytes::Hex;
using bytes::ToHex;
using bytes::WhoAmIAnswer;

namespace {

const char* const kWhoAmI = "F0 00 01 74 7F 00 7A F7";
const char* const kNoAnswerText =
    "Your AxeFX did not answer to WHO_AM_I message, it must have firmware 13.03 or superior.";

// A link over the fake whose state the test scripts before calling Connect.
class DeviceLinkTest : public ::testing::Test {
  protected:
    DeviceLinkTest() : link(std::make_unique<FakeMidiBackend>(state), prompts) {
        // Silence is the only way a handshake fails in time; keep that short.
        link.SetReplyTimeout(std::chrono::milliseconds(50));
    }

    std::vector<std::string> SentHex() const {
        std::vector<std::string> out;
        for (const auto& message : state.sent)
            out.push_back(ToHex(message));
        return out;
    }

    FakeMidiBackend::State state;
    ScriptedPrompts prompts;
    CDeviceLink link;
};

// ---------------------------------------------------------------------------------------------
// Port discovery

struct PortCase {
    const char* name;
    std::vector<std::string> outputs;
    std::vector<std::string> inputs;
    int output;  // index opened, or -1 when Connect must give up before opening anything
    int input;
};

class PortDiscoveryTest : public DeviceLinkTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortDiscoveryTest, OpensTheFirstAxePortOfEachDirection) {
    const auto& c = GetParam();
    state.outputs = c.outputs;
    state.inputs = c.inputs;
    state.answerToWhoAmI = {WhoAmIAnswer(0x03)};

    const bool connected = link.Connect();

    EXPECT_EQ(state.openedOutput, c.output);
    EXPECT_EQ(state.openedInput, c.input);
    if (c.output >= 0 && c.input >= 0) {
        EXPECT_TRUE(connected);
        EXPECT_TRUE(prompts.boxes.empty());
    } else {
        // Without both ports the user sees the output port names, one box each, and nothing
        // is opened or sent.
        EXPECT_FALSE(connected);
        EXPECT_EQ(prompts.boxes, c.outputs);
        EXPECT_FALSE(state.outputOpen);
        EXPECT_FALSE(state.inputOpen);
        EXPECT_TRUE(state.sent.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    PortLists, PortDiscoveryTest,
    ::testing::Values(
        PortCase{"OnlyPorts", {"AXE-FX II MIDI Out"}, {"AXE-FX II MIDI In"}, 0, 0},
        // Output and input are searched separately: their indexes need not agree.
        PortCase{"DifferentIndexes",
                 {"Midi Through Port-0", "Synth", "AXE-FX II MIDI Out"},
                 {"Midi Through Port-0", "AXE-FX II MIDI In"},
                 2,
                 1},
        PortCase{"LowerNumberedAxeWins",
                 {"Midi Through Port-0", "AXE-FX II #1", "AXE-FX II #2"},
                 {"AXE-FX II #1 In", "AXE-FX II #2 In"},
                 1,
                 0},
        // The test is case-sensitive: "Axe" is not "AXE".
        PortCase{"MixedCaseSkipped",
                 {"Axe-Fx II Out", "AXE-FX II Out"},
                 {"Axe-Fx II In", "AXE-FX II In"},
                 1,
                 1},
        PortCase{"MixedCaseOnly", {"Axe-Fx II Out", "axe-fx ii"}, {"Axe-Fx II In"}, -1, -1},
        PortCase{"NoInputPort",
                 {"Midi Through Port-0", "AXE-FX II MIDI Out"},
                 {"Midi Through Port-0"},
                 -1,
                 -1},
        PortCase{"NoOutputPort", {"Midi Through Port-0"}, {"AXE-FX II MIDI In"}, -1, -1},
        // No output port at all: nothing to list, so no box either.
        PortCase{"NoPortsAtAll", {}, {}, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

struct OpenFailureCase {
    const char* name;
    bool failOutput;
    bool failInput;
};

class OpenFailureTest : public DeviceLinkTest,
                        public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, FailsQuietlyWithoutHandshake) {
    state.failOpenOutput = GetParam().failOutput;
    state.failOpenInput = GetParam().failInput;
    state.answerToWhoAmI = {WhoAmIAnswer(0x03)};

    EXPECT_FALSE(link.Connect());
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_TRUE(state.sent.empty());
    EXPECT_EQ(link.Model(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ports, OpenFailureTest,
                         ::testing::Values(OpenFailureCase{"Output", true, false},
                                           OpenFailureCase{"Input", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Handshake

struct HandshakeCase {
    uint8_t model;
    const char* followup;
};

class HandshakeTest : public DeviceLinkTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeTest, LearnsTheModelAndSendsTheFollowupWithIt) {
    state.answerToWhoAmI = {WhoAmIAnswer(GetParam().model)};

    ASSERT_TRUE(link.Connect());

    EXPECT_EQ(link.Model(), GetParam().model);
    EXPECT_EQ(SentHex(), (std::vector<std::string>{kWhoAmI, GetParam().followup}));
    EXPECT_TRUE(prompts.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Models, HandshakeTest,
                         ::testing::Values(HandshakeCase{0x03, "F0 00 01 74 03 08 0E F7"},
                                           HandshakeCase{0x06, "F0 00 01 74 06 08 0B F7"},
                                           HandshakeCase{0x07, "F0 00 01 74 07 08 0A F7"}),
                         [](const auto& info) { return "Model" + ToHex(&info.param.model, 1); });

TEST_F(DeviceLinkTest, AnswerAfterTwoUnrelatedMessagesStillConnects) {
    state.answerToWhoAmI = {
        Hex("F0 00 01 74 03 10 01 17 F7"),        // tempo
        Hex("F0 00 01 74 03 21 00 00 00 27 F7"),  // long enough to hold an answer
        WhoAmIAnswer(0x06)};

    ASSERT_TRUE(link.Connect());
    EXPECT_EQ(link.Model(), 0x06);
    EXPECT_EQ(SentHex(), (std::vector<std::string>{kWhoAmI, "F0 00 01 74 06 08 0B F7"}));
}

TEST_F(DeviceLinkTest, ModelComesFromThePatternNotFromTheMessageStart) {
    state.answerToWhoAmI = {Hex("F0 00 01 74 07 10 01 13 F7 F0 00 01 74 03 64 00 00 62 F7")};

    ASSERT_TRUE(link.Connect());
    EXPECT_EQ(link.Model(), 0x03);
}

TEST_F(DeviceLinkTest, SilenceEndsWithTheNoAnswerBox) {
    ASSERT_FALSE(link.Connect());

    EXPECT_EQ(prompts.boxes, std::vector<std::string>{kNoAnswerText});
    EXPECT_EQ(SentHex(), std::vector<std::string>{kWhoAmI});  // no follow-up
    EXPECT_EQ(link.Model(), 0);
}

TEST_F(DeviceLinkTest, OnlyUnrelatedMessagesThenSilenceFails) {
    state.answerToWhoAmI = {Hex("F0 00 01 74 03 10 01 17 F7"),
                            Hex("F0 00 01 74 03 65 00 00 62 F7")};

    EXPECT_FALSE(link.Connect());
    EXPECT_EQ(prompts.boxes, std::vector<std::string>{kNoAnswerText});
}

// A unit that sends a tempo message every time the link looks at the clock, and may answer
// WHO_AM_I at some point. Each look at the clock is 100 ms later, so the wait is driven in
// simulated time and never sleeps through the real 4000 ms.
class ChattyUnit {
  public:
    static constexpr int kStepMs = 100;
    // After this much chatter the unit falls silent, so a wait that no longer ends on its own
    // fails the test instead of hanging it.
    static constexpr int kMaxChatter = 10000;

    ChattyUnit(FakeMidiBackend::State& state, std::optional<int> answerAtMs)
        : m_state(state), m_answerAtMs(answerAtMs) {}

    std::chrono::steady_clock::time_point Now() {
        m_elapsedMs += kStepMs;
        if (m_answerAtMs && m_elapsedMs >= *m_answerAtMs) {
            m_state.incoming.push_back(WhoAmIAnswer(0x03));
            m_answerAtMs.reset();
        } else if (m_chatter < kMaxChatter) {
            m_state.incoming.push_back(Hex("F0 00 01 74 03 10 01 17 F7"));
            ++m_chatter;
        }
        return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(m_elapsedMs);
    }
    int ElapsedMs() const { return m_elapsedMs; }
    int Chatter() const { return m_chatter; }

  private:
    FakeMidiBackend::State& m_state;
    std::optional<int> m_answerAtMs;
    int m_elapsedMs = 0;
    int m_chatter = 0;
};

struct ChattyCase {
    const char* name;
    std::optional<int> answerAtMs;  // when the answer joins the chatter; never when empty
    bool connects;
};

class ChattyUnitTest : public DeviceLinkTest, public ::testing::WithParamInterface<ChattyCase> {};

TEST_P(ChattyUnitTest, OneDeadlineFromWhoAmIWhateverElseArrives) {
    ChattyUnit unit(state, GetParam().answerAtMs);
    link.SetReplyTimeout(std::chrono::milliseconds(4000));
    link.SetClock([&unit] { return unit.Now(); });

    EXPECT_EQ(link.Connect(), GetParam().connects);
    EXPECT_LT(unit.Chatter(), ChattyUnit::kMaxChatter) << "the wait outlived the chatter";
    if (GetParam().connects) {
        EXPECT_EQ(link.Model(), 0x03);
        EXPECT_TRUE(prompts.boxes.empty());
    } else {
        EXPECT_EQ(prompts.boxes, std::vector<std::string>{kNoAnswerText});
        EXPECT_EQ(SentHex(), std::vector<std::string>{kWhoAmI});  // no follow-up
        EXPECT_GE(unit.ElapsedMs(), 4000);  // the full wait, not a shorter one
        EXPECT_LT(unit.ElapsedMs(), 4000 + 3 * ChattyUnit::kStepMs);
    }
}

INSTANTIATE_TEST_SUITE_P(Handshake, ChattyUnitTest,
                         ::testing::Values(ChattyCase{"NeverAnswers", std::nullopt, false},
                                           ChattyCase{"AnswersAfterTheDeadline", 5000, false},
                                           ChattyCase{"AnswersInTime", 3000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceLinkTest, WhoAmIThatCannotBeSentCountsAsNoAnswer) {
    state.failSendAt = 0;
    state.answerToWhoAmI = {WhoAmIAnswer(0x03)};

    EXPECT_FALSE(link.Connect());
    EXPECT_EQ(prompts.boxes, std::vector<std::string>{kNoAnswerText});
    EXPECT_EQ(link.Model(), 0);
}

TEST_F(DeviceLinkTest, WaitForReplyAcceptsNoRecord) {
    state.incoming.push_back(WhoAmIAnswer(0x03));
    EXPECT_TRUE(link.WaitForReply(nullptr));
}

// ---------------------------------------------------------------------------------------------
// Close

TEST_F(DeviceLinkTest, CloseSendsTheClosingMessageWithTheModelOnce) {
    state.answerToWhoAmI = {WhoAmIAnswer(0x03)};
    ASSERT_TRUE(link.Connect());
    state.sent.clear();

    link.Close();
    link.Close();  // nothing open any more: nothing more to send

    EXPECT_EQ(SentHex(), std::vector<std::string>{"F0 00 01 74 03 42 44 F7"});
    EXPECT_FALSE(state.outputOpen);
    EXPECT_FALSE(state.inputOpen);
}

TEST_F(DeviceLinkTest, ClosingAfterAFailedHandshakeCarriesModel00) {
    ASSERT_FALSE(link.Connect());  // both ports open, the device stayed silent
    state.sent.clear();

    link.Close();

    EXPECT_EQ(SentHex(), std::vector<std::string>{"F0 00 01 74 00 42 47 F7"});
}

TEST_F(DeviceLinkTest, CloseWithOnlyTheOutputOpenSendsNothing) {
    state.failOpenInput = true;
    ASSERT_FALSE(link.Connect());
    ASSERT_TRUE(state.outputOpen);  // an opened port stays open until Close

    link.Close();

    EXPECT_TRUE(state.sent.empty());
    EXPECT_FALSE(state.outputOpen);
}

TEST_F(DeviceLinkTest, ConnectClosesWhatAnEarlierAttemptOpened) {
    state.answerToWhoAmI = {WhoAmIAnswer(0x06)};
    ASSERT_TRUE(link.Connect());
    state.answerToWhoAmI = {WhoAmIAnswer(0x06)};
    state.sent.clear();

    ASSERT_TRUE(link.Connect());

    EXPECT_EQ(SentHex(), (std::vector<std::string>{"F0 00 01 74 06 42 41 F7", kWhoAmI,
                                                   "F0 00 01 74 06 08 0B F7"}));
}

TEST(DeviceLinkLifetimeTest, DestructionClosesTheLink) {
    FakeMidiBackend::State state;
    ScriptedPrompts prompts;
    {
        CDeviceLink link(std::make_unique<FakeMidiBackend>(state), prompts);
        state.answerToWhoAmI = {WhoAmIAnswer(0x06)};
        ASSERT_TRUE(link.Connect());
        state.sent.clear();
    }
    ASSERT_EQ(state.sent.size(), 1u);
    EXPECT_EQ(ToHex(state.sent[0]), "F0 00 01 74 06 42 41 F7");
    EXPECT_FALSE(state.outputOpen);
    EXPECT_FALSE(state.inputOpen);
}

// ---------------------------------------------------------------------------------------------
// Send

TEST_F(DeviceLinkTest, SendHandsOverEveryMessageInOrder) {
    const auto image =
        Hex("F0 00 01 74 03 77 7F 00 00 10 1E F7 "
            "F0 00 01 74 03 78 01 02 03 7E F7 "
            "F0 00 01 74 03 79 05 7A F7");

    const LinkResult sent = link.Send(image.data(), image.size());
    EXPECT_TRUE(sent.ok);

    EXPECT_EQ(SentHex(), (std::vector<std::string>{"F0 00 01 74 03 77 7F 00 00 10 1E F7",
                                                   "F0 00 01 74 03 78 01 02 03 7E F7",
                                                   "F0 00 01 74 03 79 05 7A F7"}));
    EXPECT_TRUE(sent.reason.empty());
}

TEST_F(DeviceLinkTest, SendStopsAtTheFirstMessageTheMidiLayerRefuses) {
    const auto image =
        Hex("F0 00 01 74 03 77 7F 00 00 10 1E F7 "
            "F0 00 01 74 03 78 01 02 03 7E F7 "
            "F0 00 01 74 03 79 05 7A F7");
    state.failSendAt = 1;

    const LinkResult sent = link.Send(image.data(), image.size());
    EXPECT_FALSE(sent.ok);

    // The first message went out; the failed one and everything after it did not.
    EXPECT_EQ(SentHex(), std::vector<std::string>{"F0 00 01 74 03 77 7F 00 00 10 1E F7"});
    // A MIDI failure is not a refusal: there is no text to show.
    EXPECT_TRUE(sent.reason.empty());
}

TEST_F(DeviceLinkTest, SendTellsTheProgressAfterEachMessageHandedOver) {
    const auto image =
        Hex("F0 00 01 74 03 77 7F 00 00 10 1E F7 "
            "F0 00 01 74 03 78 01 02 03 7E F7 "
            "F0 00 01 74 03 79 05 7A F7");
    std::vector<std::pair<size_t, size_t>> told;
    link.SetProgressListener([&](size_t sent, size_t total) { told.emplace_back(sent, total); });

    EXPECT_TRUE(link.Send(image.data(), image.size()));
    EXPECT_EQ(told, (std::vector<std::pair<size_t, size_t>>{{12, 32}, {23, 32}, {32, 32}}));

    // A message the MIDI layer refuses is not counted as gone.
    told.clear();
    state.failSendAt = static_cast<int>(state.sent.size()) + 1;
    EXPECT_FALSE(link.Send(image.data(), image.size()));
    EXPECT_EQ(told, (std::vector<std::pair<size_t, size_t>>{{12, 32}}));
}

TEST_F(DeviceLinkTest, SendKeepsBytesOutsideMessages) {
    const auto run = Hex("55 F0 01 F7 66 F0 02");
    EXPECT_TRUE(link.Send(run.data(), run.size()));
    EXPECT_EQ(SentHex(), (std::vector<std::string>{"55", "F0 01 F7", "66", "F0 02"}));
}

TEST_F(DeviceLinkTest, SendOfNothingSucceedsAndSendsNothing) {
    EXPECT_TRUE(link.Send(nullptr, 0));
    EXPECT_TRUE(state.sent.empty());
}

// ---------------------------------------------------------------------------------------------
// Port list

TEST_F(DeviceLinkTest, ListOutputPortsShowsOneBoxPerNameInOrder) {
    state.outputs = {"Midi Through Port-0", "AXE-FX II MIDI Out", "Synth"};
    link.ListOutputPorts();
    EXPECT_EQ(prompts.boxes, state.outputs);
}

TEST(DeviceLinkConstructionTest, StartsWithoutModelOrOpenPorts) {
    FakeMidiBackend::State state;
    ScriptedPrompts prompts;
    CDeviceLink link(std::make_unique<FakeMidiBackend>(state), prompts);
    EXPECT_EQ(link.Model(), 0);
    EXPECT_FALSE(state.outputOpen);
    EXPECT_FALSE(state.inputOpen);
}

}  // namespace
