// The image sender over real MIDI ports against toneferry-sim, which records what it receives:
// a preset arrives through its closing message and nothing after it, only the first of two IRs
// arrives, and a damaged image sends nothing at all. A marker sent after each send shows that
// nothing more arrived.
#include <gtest/gtest.h>

#include "Arrivals.h"
#include "GeneratedImages.h"
#include "MidiTestSupport.h"
#include "RealFixtures.h"
#include "SentBytes.h"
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
        afterHandshake = CursorNow(*sim, *real.link);
    }

    // Whether the simulator received `sends` after the handshake, and nothing else.
    ::testing::AssertionResult ArrivedAfterHandshake(const std::vector<ExpectedSend>& sends) {
        return ArrivedBeforeMarker(*real.link, *sim, afterHandshake, sends);
    }

    std::unique_ptr<SimulatorProcess> sim;
    ProgramLink real;
    ArrivalCursor afterHandshake;
};

// The messages of `bytes`, F0...F7 each.
std::vector<Bytes> Messages(const Bytes& bytes) {
    std::vector<Bytes> messages;
    for (const auto& [offset, length] : SplitSysexMessages(bytes.data(), bytes.size()))
        messages.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                              bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
    return messages;
}

// The real file holds seven editor messages after its closing 79 message; none reaches the
// device: what arrives is the file through that 79 message, aimed at the edit buffer.
TEST_F(SendImageOverMidiTest, ARealPresetArrivesWithoutItsTrailingMessages) {
    const std::string path = real_fixtures::Path("p001223_Decent12String.syx");
    if (path.empty())
        REAL_FIXTURES_MISSING();
    const Bytes file = ReadBytes(path);
    ASSERT_EQ(file.size(), 6614u);
    const std::vector<Bytes> messages = Messages(file);
    ASSERT_EQ(messages.size(), 34u + 7u);
    ASSERT_EQ(messages[33][5], 0x79);
    Bytes sentPart;
    for (size_t i = 0; i < 34; ++i)
        sentPart.insert(sentPart.end(), messages[i].begin(), messages[i].end());
    sentPart[6] = 0x7F;  // the edit buffer
    sentPart[7] = 0x00;
    sentPart[10] = Checksum(sentPart, 10);
    Connect(0x03);

    ASSERT_TRUE(SendSyxFile(*real.link, path, {CAB_BLOCK_1}));

    EXPECT_TRUE(ArrivedAfterHandshake({ImageSend(sentPart)}));
}

// Two IRs back to back, the second aimed at user slot 5: only the first arrives, as it does when
// sent alone (the cab selection, then the IR to the scratchpad).
TEST_F(SendImageOverMidiTest, OnlyTheFirstOfTwoIrsArrives) {
    const Bytes first = GenerateIr(2);
    Bytes second = GenerateIr(3);
    second[6] = 0x04;
    second[9] = Checksum(second, 9);
    Bytes image = first;
    image.insert(image.end(), second.begin(), second.end());
    const std::vector<ExpectedSend> alone = AsSentSends(first, 0x03);
    ASSERT_EQ(alone.size(), 2u);
    ASSERT_EQ(Messages(alone[1].bytes).size(), 66u);
    EXPECT_EQ(alone[1].bytes[6], 100) << "the scratchpad";
    Connect(0x03);

    ASSERT_TRUE(SendSyxImage(*real.link, image, {CAB_BLOCK_1}));

    EXPECT_TRUE(ArrivedAfterHandshake(alone));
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
    EXPECT_TRUE(ArrivedAfterHandshake({}));
}

}  // namespace
