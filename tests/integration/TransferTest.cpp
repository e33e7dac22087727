// Images sent through CDeviceLink and RtMidiBackend reach the simulated device whole: byte for
// byte, in order, none lost, whatever the size and number of messages and however many sends
// follow each other.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "GeneratedImages.h"
#include "MidiTestSupport.h"
#include "SimulatorProcess.h"
#include "sysex/Sysex.h"

#include "RealFixtures.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Pacing = RtMidiBackend::JackPacing;

using ConnectedLink = Connected<RealLink>;

std::string RealFixture(const char* name) {
    return real_fixtures::Path(name);
}

struct RepeatCase {
    const char* what;
    uint8_t model;
    // Empty when the real file is not at hand.
    std::function<Bytes()> image;
    friend void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.what; }
};

class RepeatedSendTest : public ::testing::TestWithParam<RepeatCase> {};

// Each send returns only once its messages have left, and the next starts right away.
TEST_P(RepeatedSendTest, TwoHundredSendsArriveByteExact) {
    const RepeatCase& c = GetParam();
    const Bytes image = c.image();
    if (image.empty())
        REAL_FIXTURES_MISSING();
    ConnectedLink connected(c.model);
    ASSERT_TRUE(connected.Connect());

    constexpr int TIMES = 200;
    for (int i = 0; i < TIMES; ++i)
        ASSERT_TRUE(connected.real.link->Send(image)) << "send " << i;
    EXPECT_TRUE(connected.Received(image, TIMES));
}

INSTANTIATE_TEST_SUITE_P(
    Images, RepeatedSendTest,
    ::testing::Values(
        RepeatCase{"RealXlPreset", 0x06,
                   [] { return ReadBytes(RealFixture("p002547_PRSCleanwSauce.syx")); }},
        RepeatCase{"RealIr", 0x03, [] { return ReadBytes(RealFixture("FreakIR.syx")); }},
        RepeatCase{"GeneratedXlPreset", 0x06, [] { return GenerateXlPreset(); }},
        RepeatCase{"GeneratedIr", 0x03, [] { return GenerateIr(); }}),
    [](const auto& info) { return std::string(info.param.what); });

struct BurstShape {
    const char* what;
    std::function<Bytes()> image;
    friend void PrintTo(const BurstShape& c, std::ostream* os) { *os << c.what; }
};

// Images far larger than what one JACK cycle carries, in one send: the pacing inside a send.
const BurstShape BURST_SHAPES[] = {
    // Event headers cost more than the bytes: 4,000 messages of 8 bytes.
    {"TinyMessages",
     [] {
         return GenerateImage(0x03, {{0x0E, 8, 4000}}, 7);
     }},
    // The size of the messages that were seen lost without pacing: 3,000 of 300 bytes.
    {"MidSizedMessages",
     [] {
         return GenerateImage(0x03, {{0x78, 300, 3000}}, 8);
     }},
    // The largest message that goes through at all, 20 of them back to back.
    {"LargestMessages",
     [] {
         return GenerateImage(0x06, {{0x78, 16379, 20}}, 9);
     }},
    // Alternating sizes, so that messages of different length share cycles.
    {"MixedSizes",
     [] {
         return GenerateImage(
             0x03, {{0x78, 9000, 5}, {0x0E, 10, 500}, {0x78, 5000, 10}, {0x78, 202, 500}}, 10);
     }},
    {"GeneratedBank", [] { return GenerateBank(); }},
    {"RealBank", [] { return ReadBytes(RealFixture("V12_Bank_A.syx")); }},
};

class BurstTest : public ::testing::TestWithParam<std::tuple<Pacing, BurstShape>> {};

TEST_P(BurstTest, OneLargeSendArrivesByteExact) {
    const auto& [pacing, shape] = GetParam();
    const Bytes image = shape.image();
    if (image.empty())
        REAL_FIXTURES_MISSING();
    ConnectedLink connected(0x03, pacing);
    ASSERT_TRUE(connected.Connect());
    if (connected.real.backend->ApiName() == "jack") {
        ASSERT_EQ(connected.real.backend->ActivePacing(), pacing);
    }

    EXPECT_TRUE(connected.real.link->Send(image));
    EXPECT_TRUE(connected.Received(image));
}

INSTANTIATE_TEST_SUITE_P(Shapes, BurstTest,
                         ::testing::Combine(::testing::Values(Pacing::Watched, Pacing::PerCycle),
                                            ::testing::ValuesIn(BURST_SHAPES)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == Pacing::Watched
                                                    ? "Watched"
                                                    : "PerCycle") +
                                    std::get<1>(info.param).what;
                         });

struct SizeLimitCase {
    const char* what;
    size_t length;
    bool carried;
    friend void PrintTo(const SizeLimitCase& c, std::ostream* os) { *os << c.what; }
};

class MessageSizeLimitTest : public ::testing::TestWithParam<SizeLimitCase> {};

// RtMidi's JACK output drops a message of 16,380 bytes or more without a word; the send must say
// so instead of reporting success.
TEST_P(MessageSizeLimitTest, SendSucceedsExactlyWhenTheMessageArrives) {
    const SizeLimitCase& c = GetParam();
    ConnectedLink connected(0x03);
    ASSERT_TRUE(connected.Connect());
    if (connected.real.backend->ApiName() != "jack")
        GTEST_SKIP() << "a limit of RtMidi's JACK output";
    const Bytes big = GenerateImage(0x03, {{0x78, c.length, 1}}, 11);
    const Bytes marker = BuildClosing(0x03);

    EXPECT_EQ(connected.real.link->Send(big), c.carried);
    ASSERT_TRUE(connected.real.link->Send(marker));
    Bytes expected = c.carried ? big : Bytes{};
    expected.insert(expected.end(), marker.begin(), marker.end());
    EXPECT_TRUE(connected.Received(expected));
}

INSTANTIATE_TEST_SUITE_P(Lengths, MessageSizeLimitTest,
                         ::testing::Values(SizeLimitCase{"Largest", 16379, true},
                                           SizeLimitCase{"OneTooMany", 16380, false},
                                           SizeLimitCase{"FarTooLarge", 100000, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// Send returns once everything has left, so closing the port right after it loses nothing.
TEST(TransferTest, ClosingRightAfterALargeSendLosesNothing) {
    const Bytes bank = GenerateBank();
    ConnectedLink connected(0x03);
    ASSERT_TRUE(connected.Connect());
    ASSERT_TRUE(connected.real.link->Send(bank));
    connected.real.link.reset();

    Bytes image = bank;
    const Bytes closing = BuildClosing(0x03);
    image.insert(image.end(), closing.begin(), closing.end());
    EXPECT_TRUE(connected.Received(image));
}

}  // namespace
