// A device that went away and came back: the next image send looks for its port again, repeats
// the handshake and sends; while it is not back, nothing is sent and the error says why. And a
// WHO_AM_I that met a late cycle is never sent again.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ByteStrings.h"
#include "LinkHarness.h"
#include "link/DeviceLink.h"

namespace {

const char* const kWhoAmI = "F0 00 01 74 7F 00 7A F7";
const char* const kImage = "F0 00 01 74 03 77 7F 00 00 10 1E F7 F0 00 01 74 03 79 05 7A F7";

enum class Back { Answering, NoPort, Silent };

struct BackCase {
    const char* name;
    Back back;
    uint8_t newModel;
    int slot;  // -1: none chosen
    bool expectFound;
    // Still lost: the next send looks for the device again.
    bool expectLost;
    std::optional<std::string> expectError;
};

class DeviceBackTest : public ::testing::TestWithParam<BackCase> {};

TEST_P(DeviceBackTest, LooksForTheDeviceAgainBeforeTheNextSend) {
    const BackCase& c = GetParam();
    LinkHarness device(0x03);
    // The device goes away in the middle of a send.
    device.FailSendsFromNow({1}, SendFailure::DeviceLost);
    EXPECT_FALSE(device.link.SendImage(bytes::Hex(kImage)));
    EXPECT_TRUE(device.link.Lost());
    EXPECT_EQ(device.link.LateCycleResends(), 0u);
    device.state.sent.clear();
    device.state.alsoFailSendsAt.clear();
    device.state.failure = SendFailure::Other;

    if (c.back == Back::NoPort)
        device.state.outputs = {"Midi Through Port-0"};
    if (c.back == Back::Answering)
        device.state.answerToWhoAmI = {bytes::WhoAmIAnswer(c.newModel)};

    const LinkResult there = device.link.FindAgainIfLost(c.slot >= 0);
    EXPECT_EQ(there.ok, c.expectFound);
    EXPECT_EQ(device.link.FoundAgain(), c.expectFound);
    EXPECT_EQ(device.link.Lost(), c.expectLost);
    EXPECT_EQ(there.reason, c.expectError.value_or(""));
    EXPECT_TRUE(device.prompts.boxes.empty()) << "no box while the user is sending";
    if (c.back == Back::NoPort) {
        EXPECT_TRUE(device.state.sent.empty());
    } else {
        ASSERT_FALSE(device.state.sent.empty());
        EXPECT_EQ(bytes::ToHex(device.state.sent[0]), kWhoAmI);
    }
    if (c.expectFound) {
        EXPECT_EQ(device.link.Model(), c.newModel);
        // Once found, the link is as before: the next look does nothing.
        device.state.sent.clear();
        EXPECT_TRUE(device.link.FindAgainIfLost(c.slot >= 0));
        EXPECT_FALSE(device.link.FoundAgain());
        EXPECT_TRUE(device.state.sent.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceBackTest,
    ::testing::Values(
        BackCase{"BackAndAnswering", Back::Answering, 0x03, -1, true, false, std::nullopt},
        // Another unit: its model counts from now on.
        BackCase{"AnXlInItsPlace", Back::Answering, 0x06, -1, true, false, std::nullopt},
        BackCase{"SameModelKeepsTheSlot", Back::Answering, 0x03, 4, true, false, std::nullopt},
        // A slot picked from a II's list is not an XL's slot. The XL was greeted: it is there,
        // and refused for as long as it is.
        BackCase{"OtherModelWithASlot", Back::Answering, 0x06, 4, false, false,
                 TEXT_DEVICE_BACK_OTHER_MODEL},
        BackCase{"NotBack", Back::NoPort, 0x03, -1, false, true, TEXT_DEVICE_NOT_BACK},
        BackCase{"BackButSilent", Back::Silent, 0x03, -1, false, true, TEXT_DEVICE_BACK_SILENT}),
    [](const ::testing::TestParamInfo<BackCase>& info) { return std::string(info.param.name); });

// No send failed: the MIDI layer tells that the port greeted last is gone or not ours any more
// (unplugged and plugged in again, another unit under its name), and the link greets what is there
// before anything else goes out.
TEST(DeviceBackTest, ADeviceThatLeftBetweenSendsIsGreetedAgainFirst) {
    LinkHarness device(0x03);
    device.state.deviceGone = true;
    device.state.answerToWhoAmI = {bytes::WhoAmIAnswer(0x06)};

    EXPECT_TRUE(device.link.FindAgainIfLost(false));
    EXPECT_TRUE(device.link.FoundAgain());
    EXPECT_EQ(device.link.Model(), 0x06);
    ASSERT_EQ(device.state.sent.size(), 2u);
    EXPECT_EQ(bytes::ToHex(device.state.sent[0]), kWhoAmI);
    EXPECT_EQ(bytes::ToHex(device.state.sent[1]), "F0 00 01 74 06 08 0B F7");
}

TEST(DeviceBackTest, ADeviceNeverLostIsNotLookedFor) {
    LinkHarness device(0x03);
    device.FailSendsFromNow({0}, SendFailure::Other);
    EXPECT_FALSE(device.link.Send(bytes::Hex(kImage)));
    EXPECT_FALSE(device.link.Lost());
    EXPECT_TRUE(device.link.FindAgainIfLost(false));
    EXPECT_FALSE(device.link.FoundAgain());
    EXPECT_TRUE(device.state.sent.empty());
}

// A WHO_AM_I whose send met a late cycle is never sent again; the answer is still waited for,
// since the message may have arrived all the same, and only its silence fails the handshake.
struct LateHandshakeCase {
    const char* name;
    bool answered;
};

class LateHandshakeTest : public ::testing::TestWithParam<LateHandshakeCase> {};

TEST_P(LateHandshakeTest, AWhoAmIThatMetALateCycleIsNotSentAgainButItsAnswerCounts) {
    const LateHandshakeCase& c = GetParam();
    FakeMidiBackend::State state;
    ScriptedPrompts prompts;
    CDeviceLink link(std::make_unique<FakeMidiBackend>(state), prompts);
    link.SetReplyTimeout(std::chrono::milliseconds(50));
    state.failSendAt = 0;
    state.failure = SendFailure::LateCycle;
    int calls = 0;
    state.duringSend = [&] {
        // The WHO_AM_I arrived all the same.
        if (++calls == 1 && c.answered)
            state.incoming = {bytes::WhoAmIAnswer(0x06)};
    };

    EXPECT_EQ(link.Connect(), c.answered);
    EXPECT_EQ(link.Model(), c.answered ? 0x06 : 0x00);
    // The WHO_AM_I once, and the follow-up once answered.
    EXPECT_EQ(calls, c.answered ? 2 : 1);
    EXPECT_EQ(link.LateCycleResends(), 0u);
    EXPECT_EQ(prompts.boxes, c.answered ? std::vector<std::string>{}
                                        : std::vector<std::string>{TEXT_NO_WHO_AM_I_ANSWER});
}

INSTANTIATE_TEST_SUITE_P(Answers, LateHandshakeTest,
                         ::testing::Values(LateHandshakeCase{"Silence", false},
                                           LateHandshakeCase{"AnswerCame", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
