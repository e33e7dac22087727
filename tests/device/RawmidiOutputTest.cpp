// The output written straight to a card's rawmidi node, over a fake kernel (FakeRawmidiKernel.h).
// How the node is opened (the subdevice preferred through the card's control node, held open,
// refused when another program holds it), that every byte goes through in order whatever the
// buffer's room, gathered into few writes, and that a device that stops taking data or a card
// that goes away fails the send instead of holding it for ever, and leaves nothing in the
// kernel's buffer for the close to wait on.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeRawmidiKernel.h"
#include "link/RawmidiOutput.h"
#include "link/SendProblems.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

using FakeKernel = FakeRawmidiKernel;

Bytes Image(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 & 0x7F);
    return bytes;
}

const RawmidiPort kPort{1, 0, 0};

// ---------------------------------------------------------------------------------------------
// Opening

struct OpenCase {
    const char* name;
    std::vector<std::string> nodes;
    std::string busyNode;
    RawmidiPort port;
    int firstFreeSubdevice;
    RawmidiCard::OpenResult expect;
};

class RawmidiOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(RawmidiOpenTest, OpensThePortsOwnSubstreamOrSaysWhyNot) {
    const OpenCase& c = GetParam();
    FakeKernel kernel;
    kernel.nodes = c.nodes;
    kernel.busyNode = c.busyNode;
    kernel.firstFreeSubdevice = c.firstFreeSubdevice;
    RawmidiCard::OpenResult result = RawmidiCard::OpenResult::Opened;

    // Without the card's control node there is no card to open an output of.
    const auto card = RawmidiCard::Open(kernel, c.port.card);
    EXPECT_EQ(card != nullptr, kernel.controlOpen);
    std::unique_ptr<RawmidiOutput> output;
    if (card)
        output = card->OpenOutput(c.port, &result);
    else
        result = RawmidiCard::OpenResult::Unavailable;
    EXPECT_EQ(result, c.expect);
    EXPECT_EQ(output != nullptr, c.expect == RawmidiCard::OpenResult::Opened);
    EXPECT_EQ(kernel.open, output != nullptr) << "a node that is not used is closed again";
    if (output) {
        EXPECT_EQ(kernel.preferred, c.port.subdevice);
        EXPECT_EQ(kernel.bufferSize, RAWMIDI_OUTPUT_BUFFER);
        EXPECT_EQ(kernel.wakeRoom, RAWMIDI_OUTPUT_BUFFER) << "a poll wakes once it is empty";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, RawmidiOpenTest,
    ::testing::Values(OpenCase{"Free",
                               {"/dev/snd/controlC1", "/dev/snd/midiC1D0"},
                               "",
                               kPort,
                               0,
                               RawmidiCard::OpenResult::Opened},
                      OpenCase{"SecondDeviceSecondPort",
                               {"/dev/snd/controlC2", "/dev/snd/midiC2D1"},
                               "",
                               {2, 1, 1},
                               0,
                               RawmidiCard::OpenResult::Opened},
                      // The sequencer's bridge (another program connected to the port) holds it.
                      OpenCase{"HeldByAnotherProgram",
                               {"/dev/snd/controlC1", "/dev/snd/midiC1D0"},
                               "/dev/snd/midiC1D0",
                               kPort,
                               0,
                               RawmidiCard::OpenResult::Busy},
                      OpenCase{"NoSuchNode",
                               {"/dev/snd/controlC1"},
                               "",
                               kPort,
                               0,
                               RawmidiCard::OpenResult::Unavailable},
                      OpenCase{"NoControlNode",
                               {"/dev/snd/midiC1D0"},
                               "",
                               kPort,
                               0,
                               RawmidiCard::OpenResult::Unavailable}),
    [](const auto& info) { return std::string(info.param.name); });

// A kernel that ignores the preference and gives another substream: that is another port.
TEST(RawmidiOpenTest, AnotherSubstreamThanThePortsIsNotUsed) {
    struct IgnoresPreference : FakeKernel {
        int PreferSubdevice(int, int) override { return 0; }
    } kernel;
    kernel.firstFreeSubdevice = 1;
    const auto card = RawmidiCard::Open(kernel, kPort.card);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->OpenOutput(kPort), nullptr);
    EXPECT_FALSE(kernel.open);
}

// ---------------------------------------------------------------------------------------------
// Sending

enum class Then { Done, Stopped };

struct SendCase {
    const char* name;
    size_t bufferSize;  // the kernel's, as if it had refused the larger one
    size_t size;
    size_t takenPerPoll;
    std::optional<size_t> goneAfter;
    Then then;
    // Writes the kernel took bytes from, when it matters.
    std::optional<int> writes = std::nullopt;
};

class RawmidiSendTest : public ::testing::TestWithParam<SendCase> {};

TEST_P(RawmidiSendTest, EveryByteInOrderOrAFailure) {
    const SendCase& c = GetParam();
    FakeKernel kernel;
    kernel.forcedBufferSize = c.bufferSize;
    kernel.takenPerPoll = c.takenPerPoll;
    kernel.goneAfter = c.goneAfter;
    const auto card = RawmidiCard::Open(kernel, kPort.card);
    ASSERT_NE(card, nullptr);
    auto output = card->OpenOutput(kPort);
    ASSERT_NE(output, nullptr);
    const Bytes image = Image(c.size);

    // Message by message, as the link hands them over.
    OutputResult result;
    for (size_t at = 0; at < image.size() && result.status == OutputResult::Status::Done; at += 200)
        result = output->Write(image.data() + at, std::min<size_t>(200, image.size() - at));
    if (result.status == OutputResult::Status::Done)
        result = output->Flush();

    if (c.then == Then::Stopped) {
        EXPECT_EQ(result.status, OutputResult::Status::FailedUnlessDeviceGone);
        EXPECT_EQ(result.text, TEXT_PORT_STOPPED);
        EXPECT_EQ(result.kind, SendFailure::DeviceLost);
        EXPECT_LE(kernel.Elapsed(), RAWMIDI_STALL_LIMIT + 2 * RAWMIDI_POLL_INTERVAL);
        // What the device did not take is dropped, not waited on, when the node is closed.
        output.reset();
        EXPECT_FALSE(kernel.open);
        return;
    }
    ASSERT_EQ(result.status, OutputResult::Status::Done);
    EXPECT_EQ(kernel.written, image);
    EXPECT_EQ(kernel.Queued(), 0u) << "flushed before the buffer was empty";
    EXPECT_EQ(kernel.drains, 1) << "the driver's last transfers are waited for";
    if (c.writes) {
        EXPECT_EQ(kernel.writes, *c.writes);
    }
    EXPECT_TRUE(output->Alive());
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, RawmidiSendTest,
    ::testing::Values(
        // Gathered and written at once: the driver fills its packets whole.
        SendCase{"FitsTheBuffer", RAWMIDI_OUTPUT_BUFFER, 12951, 1000, std::nullopt, Then::Done, 1},
        // A write waits for room as often as it takes.
        SendCase{"ManyTimesTheBuffer", 4096, 100000, 700, std::nullopt, Then::Done},
        SendCase{"MoreThanTheGathering", RAWMIDI_OUTPUT_BUFFER, 200000, 5000, std::nullopt,
                 Then::Done},
        // A device slower than the poll: it still takes something in every look.
        SendCase{"SlowDevice", 4096, 10000, 3, std::nullopt, Then::Done},
        // Full and not taking anything: given up after the stall limit, not waited on for ever.
        SendCase{"StopsTakingWithTheBufferFull", 4096, 10000, 0, std::nullopt, Then::Stopped},
        SendCase{"StopsTakingBeforeTheFlushEnds", RAWMIDI_OUTPUT_BUFFER, 12951, 0, std::nullopt,
                 Then::Stopped},
        // Unplugged: the card's node dies at once.
        SendCase{"UnpluggedWithTheBufferFull", 4096, 10000, 1000, 3000, Then::Stopped},
        SendCase{"UnpluggedBeforeTheFlushEnds", RAWMIDI_OUTPUT_BUFFER, 12951, 1000, 5000,
                 Then::Stopped}),
    [](const auto& info) { return std::string(info.param.name); });

// What a failed send gathered never goes out.
TEST(RawmidiOutputTest, DropForgetsWhatIsGathered) {
    FakeKernel kernel;
    const auto card = RawmidiCard::Open(kernel, kPort.card);
    ASSERT_NE(card, nullptr);
    const auto output = card->OpenOutput(kPort);
    ASSERT_NE(output, nullptr);
    const Bytes sent = Image(8);
    const Bytes failed = Image(300);
    ASSERT_EQ(output->Write(sent.data(), sent.size()).status, OutputResult::Status::Done);
    ASSERT_EQ(output->Flush().status, OutputResult::Status::Done);
    ASSERT_EQ(output->Write(failed.data(), failed.size()).status, OutputResult::Status::Done);
    output->Drop();
    ASSERT_EQ(output->Flush().status, OutputResult::Status::Done);
    EXPECT_EQ(kernel.written, sent);
}

// The node's handle, and the card's, die with the card.
TEST(RawmidiOutputTest, ADeadNodeOrCardIsNotAlive) {
    FakeKernel kernel;
    kernel.goneAfter = 1;
    const auto card = RawmidiCard::Open(kernel, kPort.card);
    ASSERT_NE(card, nullptr);
    const auto output = card->OpenOutput(kPort);
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(card->Alive());
    EXPECT_TRUE(output->Alive());
    kernel.taken = 1;  // unplugged
    EXPECT_FALSE(card->Alive());
    EXPECT_FALSE(output->Alive());
}

}  // namespace
