// The image sender over real MIDI ports against toneferry-sim, which records what it receives:
// a preset arrives through its closing message and nothing after it, only the first of two IRs
// arrives, and a damaged image sends nothing at all.
#include <gtest/gtest.h>

#include <thread>

#include "GeneratedImages.h"
#include "MidiTestSupport.h"
#include "RealFixtures.h"
#include "SimulatorProcess.h"
#include "sender/SyxSender.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

uint8_t Checksum(const Bytes& bytes, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum ^= bytes[i];
    return sum & 0x7F;
}

class SendImageOverMidiTest : public ::testing::Test {
  protected:
    void Connect(uint8_t model) {
        sim = std::make_unique<SimulatorProcess>(SimulatorProcess::Options{.model = model});
        ASSERT_TRUE(sim->Start()) << sim->Error();
        ASSERT_TRUE(real.link->Connect());
        ASSERT_TRUE(sim->WaitForMessages(2));  // WHO_AM_I and the follow-up
    }

    // The messages received after the handshake, once nothing more arrives.
    std::vector<Bytes> ReceivedAfterHandshake(size_t expected) {
        EXPECT_TRUE(sim->WaitForMessages(2 + expected, 60s));
        std::this_thread::sleep_for(300ms);  // anything extra would show up now
        const auto messages = sim->RecordedMessages();
        return std::vector<Bytes>(messages.begin() + 2, messages.end());
    }

    std::unique_ptr<SimulatorProcess> sim;
    ProgramLink real;
};

// The real file holds seven editor messages after its closing 79 message; none reaches the
// device, and the last one that arrives is the 79 message as the file has it.
TEST_F(SendImageOverMidiTest, ARealPresetArrivesWithoutItsTrailingMessages) {
    const std::string path = real_fixtures::Path("p001223_Decent12String.syx");
    if (path.empty())
        REAL_FIXTURES_MISSING();
    const Bytes file = ReadBytes(path);
    ASSERT_EQ(file.size(), 6614u);
    Connect(0x03);

    ASSERT_TRUE(SendSyxFile(*real.link, path, {CAB_BLOCK_1}));

    const auto received = ReceivedAfterHandshake(34);
    ASSERT_EQ(received.size(), 34u);
    Bytes expected;
    for (const auto& message : received)
        expected.insert(expected.end(), message.begin(), message.end());
    Bytes sentPart(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(expected.size()));
    sentPart[6] = 0x7F;  // the edit buffer
    sentPart[7] = 0x00;
    sentPart[10] = Checksum(sentPart, 10);
    EXPECT_TRUE(SameBytes(sentPart, expected));
    EXPECT_EQ(received.back()[5], 0x79);
}

// Two IRs back to back, the second aimed at user slot 5: only the first arrives.
TEST_F(SendImageOverMidiTest, OnlyTheFirstOfTwoIrsArrives) {
    const Bytes first = GenerateIr(2);
    Bytes second = GenerateIr(3);
    second[6] = 0x04;
    second[9] = Checksum(second, 9);
    Bytes image = first;
    image.insert(image.end(), second.begin(), second.end());
    Connect(0x03);

    ASSERT_TRUE(SendSyxImage(*real.link, image, {CAB_BLOCK_1}));

    const auto received = ReceivedAfterHandshake(1 + 66);
    ASSERT_EQ(received.size(), 1u + 66u);  // the cab selection, then one IR
    size_t headers = 0;
    for (const auto& message : received) {
        if (message.size() > 6 && message[5] == 0x7A) {
            ++headers;
            EXPECT_EQ(message[6], 100) << "the scratchpad";
        }
    }
    EXPECT_EQ(headers, 1u);
}

// One data byte of message 10 flipped (as in a damaged archive member): refused with the
// message named, and nothing of it arrives.
TEST_F(SendImageOverMidiTest, ADamagedPresetSendsNothing) {
    Bytes image = GenerateXlPreset(1);
    image[12 + 8 * 202 + 20] ^= 0x01;
    Connect(0x06);

    const SendResult result = SendSyxImage(*real.link, image, {CAB_BLOCK_1});
    EXPECT_FALSE(result);

    EXPECT_EQ(result.reason,
              "This file is damaged and was not sent\nMessage 10 has a wrong checksum");
    EXPECT_TRUE(ReceivedAfterHandshake(0).empty());
}

}  // namespace
