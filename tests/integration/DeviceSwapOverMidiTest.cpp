// The device swapped between two sends, over the MIDI layer the program picks (its own JACK
// client in the suite) with the simulator in the device's place: the Axe-Fx II stopped, another
// unit started under the same port names, then a II again, and no send failing in between to give
// the swap away. Each send greets what is there now before the file's model is checked, and every
// unit receives exactly what the program sent it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Arrivals.h"
#include "FaultSupport.h"
#include "GeneratedImages.h"
#include "MidiTestSupport.h"
#include "SentBytes.h"
#include "SimulatorProcess.h"
#include "sender/SyxSender.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes IiPreset() {
    return GenerateImage(0x03, {{0x77, 12, 1}, {0x78, 202, 32}, {0x79, 11, 1}}, 5);
}

// A unit in the device's place.
SimulatorProcess::Options Ii() {
    return {.model = 0x03};
}
SimulatorProcess::Options Xl() {
    return {.model = 0x06};
}
SimulatorProcess::Options UnknownModel() {
    return {.model = 0x10};  // no model this program knows
}
// A port named like the device whose unit never answers WHO_AM_I.
SimulatorProcess::Options SilentPort() {
    return {.neverAnswer = true};
}

struct SwapStep {
    // Started in the device's place before this step, once the unit before it has stopped and
    // its ports are gone; none: the unit stays.
    std::optional<SimulatorProcess::Options> swapTo;
    std::function<Bytes()> file;
    SendOutcome outcome;
    std::string reason;  // empty when sent
    bool foundAgain;
    // The handshake that the send began with: none, a WHO_AM_I left unanswered (0), or WHO_AM_I
    // and the follow-up with this model.
    std::optional<uint8_t> greeting;
};

struct SwapCase {
    const char* name;
    SimulatorProcess::Options first;
    int slot;  // IR_SCRATCHPAD, or the user cab slot chosen at start
    std::vector<SwapStep> steps;
};

class DeviceSwapOverMidiTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(DeviceSwapOverMidiTest, EachUnitIsGreetedAndGetsWhatItsModelTakes) {
    const SwapCase& c = GetParam();
    auto unit = std::make_unique<SimulatorProcess>(c.first);
    ASSERT_TRUE(unit->Start()) << unit->Error();
    ProgramLink real;
    ASSERT_TRUE(real.link->Connect());
    ASSERT_TRUE(unit->WaitForMessages(2));  // WHO_AM_I and the follow-up
    ArrivalCursor from = CursorNow(*unit, *real.link);

    for (size_t index = 0; index < c.steps.size(); ++index) {
        const SwapStep& step = c.steps[index];
        SCOPED_TRACE("step " + std::to_string(index + 1));
        if (step.swapTo) {
            ASSERT_TRUE(unit->Stop()) << unit->Error();
            ASSERT_TRUE(WaitUntilAxePortsGone(*real.backend));
            unit = std::make_unique<SimulatorProcess>(*step.swapTo);
            ASSERT_TRUE(unit->Start()) << unit->Error();
            from = {0, real.link->LateCycleResends()};
        }
        const Bytes file = step.file();
        Bytes image = file;
        const SendOptions options{CAB_BLOCK_1, c.slot};
        const SendResult result = SendSyxImage(*real.link, image, options);
        EXPECT_EQ(result.outcome, step.outcome);
        EXPECT_EQ(result.reason, step.reason);
        EXPECT_EQ(real.link->FoundAgain(), step.foundAgain);

        std::vector<ExpectedSend> sends;
        if (step.greeting) {
            sends.push_back(PlainSend(WHO_AM_I_BYTES));
            if (*step.greeting != 0)
                sends.push_back(PlainSend(BuildHandshakeFollowup(*step.greeting)));
        }
        if (step.outcome == SendOutcome::Sent) {
            for (ExpectedSend& send : AsSentSends(file, real.link->Model(), options))
                sends.push_back(std::move(send));
        }
        EXPECT_TRUE(ArrivedBeforeMarker(*real.link, *unit, from, sends));
    }
}

const SendOutcome kSent = SendOutcome::Sent;
const SendOutcome kRefused = SendOutcome::Refused;
const SendOutcome kFailed = SendOutcome::Failed;

INSTANTIATE_TEST_SUITE_P(
    Swaps, DeviceSwapOverMidiTest,
    ::testing::Values(
        SwapCase{"IiThenXlThenIi",
                 Ii(),
                 IR_SCRATCHPAD,
                 {{Xl(), IiPreset, kRefused, TEXT_FOR_II_MODEL, true, 0x06},
                  {std::nullopt, [] { return GenerateXlPreset(); }, kSent, "", false, std::nullopt},
                  {Ii(), IiPreset, kSent, "", true, 0x03}}},
        SwapCase{"IiThenSilentPortThenIi",
                 Ii(),
                 IR_SCRATCHPAD,
                 {{SilentPort(), [] { return GenerateXlPreset(); }, kFailed,
                   TEXT_DEVICE_BACK_SILENT, false, 0},
                  {Ii(), IiPreset, kSent, "", true, 0x03}}},
        SwapCase{"IiThenUnknownModelThenIi",
                 Ii(),
                 IR_SCRATCHPAD,
                 {{UnknownModel(), IiPreset, kRefused, TEXT_FOR_II_MODEL, true, 0x10},
                  {Ii(), IiPreset, kSent, "", true, 0x03}}},
        // The slot was chosen from the II's list: nothing goes to the XL, and the user is told
        // that the program must start again; the II back gets the IR in the chosen slot.
        SwapCase{"IiThenXlThenIiWithASlot",
                 Ii(),
                 4,
                 {{Xl(), [] { return GenerateIr(); }, kFailed, TEXT_DEVICE_BACK_OTHER_MODEL, false,
                   0x06},
                  {Ii(), [] { return GenerateIr(); }, kSent, "", true, 0x03}}},
        // The first unit answers WHO_AM_I twice, naming the XL the second time: that answer,
        // left unread, is not taken for the answer of the II that comes next.
        SwapCase{"AStaleAnswerIsNotTakenForTheNextUnits",
                 {.model = 0x03, .extraArguments = {"--also-answer-as", "06"}},
                 IR_SCRATCHPAD,
                 {{Ii(), IiPreset, kSent, "", true, 0x03}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
