// The device as the user swaps it between two sends, with no failed send to give it away: the
// Axe-Fx II unplugged, another unit (or a port named like it that does not answer) in its place,
// then the II back. Before each image the link asks whether the device it greeted is still there,
// looks for it and greets it again when it is not, and only then is the image's model checked,
// against the model that answered now.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ByteStrings.h"
#include "LinkHarness.h"
#include "RefusalTexts.h"
#include "sender/SyxSender.h"
#include "sysex/Sysex.h"

using bytes::Bytes;
using bytes::Hex;
using bytes::ToHex;

namespace {

const char* const kIiPreset =
    "F0 00 01 74 03 77 7F 00 00 10 1E F7 F0 00 01 74 03 78 01 02 03 7E F7 "
    "F0 00 01 74 03 79 05 7A F7";
const char* const kXlPreset =
    "F0 00 01 74 06 77 00 05 00 20 51 F7 F0 00 01 74 06 78 01 02 03 7B F7 "
    "F0 00 01 74 06 79 05 7F F7";
const char* const kIiIr =
    "F0 00 01 74 03 7A 7F 11 22 30 F7 F0 00 01 74 03 7B 01 02 7E F7 F0 00 01 74 03 7C 03 79 F7";

// What stands at the device's port from a step on.
enum class Unit { Ii, Xl, UnknownModel, Silent };

uint8_t ModelOf(Unit unit) {
    switch (unit) {
        case Unit::Ii:
            return 0x03;
        case Unit::Xl:
            return 0x06;
        case Unit::UnknownModel:
            return 0x10;  // no model this program knows
        case Unit::Silent:
            break;
    }
    return 0x00;
}

// The handshake a send begins with, as the device receives it.
struct Greeting {
    bool whoAmI = false;
    std::optional<uint8_t> followUp;  // the model of the follow-up, when it was answered
};
const Greeting kNoGreeting{};
const Greeting kUnanswered{true, std::nullopt};
Greeting GreetedAs(uint8_t model) {
    return {true, model};
}

struct Step {
    std::optional<Unit> swapTo;  // put in the device's place before this step; none: as it was
    const char* file;
    SendOutcome outcome;
    std::string reason;  // empty when sent
    Greeting greeting;
    bool foundAgain;
    // A WHO_AM_I answer naming this model already waits at the new port (an answer to another
    // program's WHO_AM_I): it is not the answer to ours.
    std::optional<uint8_t> answerWaiting = std::nullopt;
};

struct SwapCase {
    const char* name;
    int slot;  // IR_SCRATCHPAD, or the user cab slot chosen at start
    std::vector<Step> steps;
};

class DeviceSwapTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(DeviceSwapTest, EachSendGreetsTheDeviceThatIsThereNowBeforeTheModelCheck) {
    const SwapCase& c = GetParam();
    LinkHarness device(0x03);
    uint8_t model = 0x03;  // the model that answered last
    for (size_t index = 0; index < c.steps.size(); ++index) {
        const Step& step = c.steps[index];
        SCOPED_TRACE("step " + std::to_string(index + 1));
        if (step.swapTo) {
            device.state.deviceGone = true;
            device.state.answerToWhoAmI.clear();
            if (*step.swapTo != Unit::Silent)
                device.state.answerToWhoAmI = {bytes::WhoAmIAnswer(ModelOf(*step.swapTo))};
        }
        if (step.answerWaiting)
            device.state.arriveOnOpenInput = {bytes::WhoAmIAnswer(*step.answerWaiting)};
        device.state.sent.clear();
        SyxImage image = Hex(step.file);

        const SendResult result = SendSyxImage(device.link, image, {CAB_BLOCK_1, c.slot});
        EXPECT_EQ(result.outcome, step.outcome);
        EXPECT_EQ(result.reason, step.reason);
        EXPECT_EQ(device.link.FoundAgain(), step.foundAgain);

        Bytes expected;
        auto add = [&expected](const Bytes& message) {
            expected.insert(expected.end(), message.begin(), message.end());
        };
        if (step.greeting.whoAmI)
            add(BuildWhoAmI());
        if (step.greeting.followUp) {
            model = *step.greeting.followUp;
            add(BuildHandshakeFollowup(model));
        }
        EXPECT_EQ(device.link.Model(), model);
        if (step.outcome == SendOutcome::Sent) {
            if (ClassifySyxImage(image.data(), image.size()).kind == SYX_IR)
                add(BuildCabSelection(model, CAB_BLOCK_1_ID, CabSelectionValue(model, c.slot)));
            EXPECT_EQ(image[4], model) << "the image goes out with the model that answered now";
            add(image);
        }
        EXPECT_EQ(ToHex(device.SentBytes()), ToHex(expected));
    }
}

using refusal::kForIi;
const SendOutcome kSent = SendOutcome::Sent;
const SendOutcome kRefused = SendOutcome::Refused;
const SendOutcome kFailed = SendOutcome::Failed;

INSTANTIATE_TEST_SUITE_P(
    Swaps, DeviceSwapTest,
    ::testing::Values(
        SwapCase{"IiThenXlThenIi",
                 IR_SCRATCHPAD,
                 {{Unit::Xl, kIiPreset, kRefused, kForIi, GreetedAs(0x06), true},
                  // The XL is used as an XL while it is there.
                  {std::nullopt, kXlPreset, kSent, "", kNoGreeting, false},
                  {Unit::Ii, kIiPreset, kSent, "", GreetedAs(0x03), true},
                  {std::nullopt, kIiPreset, kSent, "", kNoGreeting, false}}},
        // A port named like the device that does not answer: the user is told so, whatever the
        // file's model, and the II is found once it is back.
        SwapCase{"IiThenSilentPortThenIi",
                 IR_SCRATCHPAD,
                 {{Unit::Silent, kXlPreset, kFailed, TEXT_DEVICE_BACK_SILENT, kUnanswered, false},
                  {std::nullopt, kIiPreset, kFailed, TEXT_DEVICE_BACK_SILENT, kUnanswered, false},
                  {Unit::Ii, kIiPreset, kSent, "", GreetedAs(0x03), true}}},
        SwapCase{"IiThenUnknownModelThenIi",
                 IR_SCRATCHPAD,
                 {{Unit::UnknownModel, kIiPreset, kRefused, kForIi, GreetedAs(0x10), true},
                  {Unit::Ii, kIiPreset, kSent, "", GreetedAs(0x03), true}}},
        // The slot was chosen from the II's list: while an XL is there, nothing goes to it, and
        // the user is told to start again; the II back gets the IR in the chosen slot.
        SwapCase{"IiThenXlThenIiWithASlot",
                 4,
                 {{Unit::Xl, kIiIr, kFailed, TEXT_DEVICE_BACK_OTHER_MODEL, GreetedAs(0x06), false},
                  {std::nullopt, kIiIr, kFailed, TEXT_DEVICE_BACK_OTHER_MODEL, kNoGreeting, false},
                  {Unit::Ii, kIiIr, kSent, "", GreetedAs(0x03), true}}},
        SwapCase{"AnAnswerWaitingBeforeOurWhoAmIIsNotTaken",
                 IR_SCRATCHPAD,
                 {{Unit::Ii, kIiPreset, kSent, "", GreetedAs(0x03), true, 0x06}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
