// A send that fails because the device went away returns the MIDI layer's reason, whether the
// failure shows on a message or once everything was handed over; a failure the MIDI layer cannot
// explain has no text.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "ByteStrings.h"
#include "FakeMidiBackend.h"
#include "ScriptedPrompts.h"
#include "link/DeviceLink.h"

namespace {

// The fake MIDI layer, with a device that goes away at a chosen point of the send.
class VanishingBackend : public FakeMidiBackend {
  public:
    enum class Gone { Never, AtSecondMessage, BeforeFlushEnds };

    VanishingBackend(State& state, const Gone& gone, const std::string& reason)
        : FakeMidiBackend(state), m_gone(gone), m_reason(reason) {}

    bool SendMessage(const uint8_t* bytes, size_t count) override {
        if (m_gone == Gone::AtSecondMessage && ++m_messages == 2)
            return false;
        return FakeMidiBackend::SendMessage(bytes, count);
    }
    bool Flush() override { return m_gone != Gone::BeforeFlushEnds; }
    std::string SendProblem() const override { return m_reason; }

  private:
    const Gone& m_gone;
    const std::string& m_reason;
    int m_messages = 0;
};

struct GoneCase {
    const char* name;
    VanishingBackend::Gone gone;
    std::string reason;
    bool expectSent;
    std::optional<std::string> expectError;
};

class DeviceGoneTable : public ::testing::TestWithParam<GoneCase> {};

TEST_P(DeviceGoneTable, FailsTheSendWithTheReason) {
    const GoneCase& c = GetParam();
    FakeMidiBackend::State state;
    ScriptedPrompts prompts;
    VanishingBackend::Gone gone = VanishingBackend::Gone::Never;
    std::string reason;
    CDeviceLink link(std::make_unique<VanishingBackend>(state, gone, reason), prompts);
    link.SetReplyTimeout(std::chrono::milliseconds(50));
    state.answerToWhoAmI = {WhoAmIAnswer(0x03)};
    ASSERT_TRUE(link.Connect());

    gone = c.gone;
    reason = c.reason;
    const auto image = bytes::Hex("F0 00 01 74 03 77 7F 00 00 10 1E F7 F0 00 01 74 03 79 05 7A F7");

    const LinkResult sent = link.Send(image);
    EXPECT_EQ(sent.ok, c.expectSent);
    EXPECT_EQ(sent.reason, c.expectError.value_or(""));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceGoneTable,
    ::testing::Values(GoneCase{"StillThere", VanishingBackend::Gone::Never, "", true, std::nullopt},
                      GoneCase{"GoneDuringTheSend", VanishingBackend::Gone::AtSecondMessage,
                               "port gone", false, "port gone"},
                      GoneCase{"GoneBeforeTheSendEnded", VanishingBackend::Gone::BeforeFlushEnds,
                               "JACK stopped", false, "JACK stopped"},
                      GoneCase{"FailureWithoutAReason", VanishingBackend::Gone::AtSecondMessage, "",
                               false, std::nullopt}),
    [](const ::testing::TestParamInfo<GoneCase>& info) { return std::string(info.param.name); });

}  // namespace
