// The output to a sound card's MIDI port, one send at a time, over the fake kernel
// (FakeRawmidiKernel.h) and a fake sequencer route: the card's node is held only while a send is
// under way, whichever way the send ends; a send that finds the node busy goes through the
// sequencer, connected for that send only, and a later send gets the node again once it is free.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "FakeRawmidiKernel.h"
#include "link/CardOutput.h"
#include "link/SendProblems.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Way = CardOutput::Way;

const RawmidiPort kPort{1, 0, 0};
const char* const kNode = "/dev/snd/midiC1D0";
constexpr size_t kMessage = 200;

// RtMidi's sequencer port as the card's output sees it.
struct FakeRoute : ISequencerRoute {
    // The sequencer cannot reach the port either.
    bool refuses = false;
    // This message of a send (from 1) fails, as when the port stops taking data.
    std::optional<int> failWriteAt;
    bool flushFails = false;

    bool connected = false;
    int connects = 0;
    int writes = 0;  // since the last connect
    Bytes carried;

    bool Connect() override {
        ++connects;
        if (refuses)
            return false;
        EXPECT_FALSE(connected);
        connected = true;
        writes = 0;
        return true;
    }
    OutputResult Write(const uint8_t* bytes, size_t count) override {
        EXPECT_TRUE(connected);
        if (failWriteAt && ++writes == *failWriteAt)
            return OutputResult::FailedUnlessDeviceGone(TEXT_PORT_STOPPED, SendFailure::DeviceLost);
        carried.insert(carried.end(), bytes, bytes + count);
        return OutputResult::Done();
    }
    OutputResult Flush() override {
        EXPECT_TRUE(connected);
        return flushFails ? OutputResult::Failed(TEXT_OUTPUT_LOST, SendFailure::DeviceLost)
                          : OutputResult::Done();
    }
    void Disconnect() override {
        EXPECT_TRUE(connected);
        connected = false;
    }
};

Bytes Image(size_t size, uint8_t salt = 0) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + salt) & 0x7F);
    return bytes;
}

// The card held, as the backend holds it while its output is open.
struct Card {
    Card() {
        auto held = RawmidiCard::Open(kernel, kPort.card);
        EXPECT_NE(held, nullptr);
        output = std::make_unique<CardOutput>(std::move(held), kPort, route);
    }

    // Hands `image` over message by message, as the link does, up to `upTo` bytes: the first
    // result that is not done, or done.
    OutputResult Hand(const Bytes& image, size_t upTo = SIZE_MAX) {
        for (size_t at = 0; at < image.size() && at < upTo; at += kMessage) {
            OutputResult written =
                output->Write(image.data() + at, std::min(kMessage, image.size() - at));
            if (written.status != OutputResult::Status::Done)
                return written;
        }
        return OutputResult::Done();
    }
    // A whole send: handed over and flushed.
    OutputResult Send(const Bytes& image) {
        const OutputResult handed = Hand(image);
        return handed.status == OutputResult::Status::Done ? output->Flush() : handed;
    }

    FakeRawmidiKernel kernel;
    FakeRoute route;
    std::unique_ptr<CardOutput> output;  // last: it lets go of the others when destroyed
};

TEST(CardOutputTest, TheNodeIsHeldOnlyWhileASendIsUnderWay) {
    Card card;
    EXPECT_TRUE(card.kernel.controlOpen);
    EXPECT_FALSE(card.kernel.open) << "held before any send";
    const Bytes first = Image(10000);
    const Bytes second = Image(3000, 5);

    ASSERT_EQ(card.Hand(first, kMessage).status, OutputResult::Status::Done);
    EXPECT_TRUE(card.kernel.open);
    EXPECT_EQ(card.output->Current(), Way::Node);
    ASSERT_EQ(card.Send(first).status, OutputResult::Status::Done);
    EXPECT_FALSE(card.kernel.open) << "held after the send";
    EXPECT_EQ(card.output->Current(), Way::None);

    ASSERT_EQ(card.Send(second).status, OutputResult::Status::Done);
    EXPECT_FALSE(card.kernel.open);
    EXPECT_EQ(card.kernel.opens, 2) << "one open per send";
    Bytes both = Image(kMessage);
    both.insert(both.end(), first.begin(), first.end());
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(card.kernel.written, both);
    EXPECT_EQ(card.route.connects, 0);
    // An empty message takes nothing.
    ASSERT_EQ(card.output->Write(nullptr, 0).status, OutputResult::Status::Done);
    EXPECT_EQ(card.output->Current(), Way::None);
}

// ---------------------------------------------------------------------------------------------
// Every way a send ends lets go of the node, or of the connection through the sequencer

enum class End {
    Flushed,
    // The handshake's follow-up: not reported on, but it still goes out.
    Ended,
    // The node: the device stops taking data while the buffer is full. The sequencer: a message
    // fails.
    WriteFails,
    // The node: the card goes away before the flush ends. The sequencer: the flush fails.
    FlushFails,
    // The link stops the send, as when a look finds the device gone during it.
    Abandoned,
    // The output is closed during the send.
    Destroyed,
};

std::string EndCaseName(Way way, End end) {
    const char* const ends[] = {"Flushed",    "Ended",     "WriteFails",
                                "FlushFails", "Abandoned", "Destroyed"};
    return std::string(way == Way::Node ? "Node" : "Sequencer") + ends[static_cast<int>(end)];
}

class CardOutputEndTest : public ::testing::TestWithParam<std::tuple<Way, End>> {};

TEST_P(CardOutputEndTest, LetsThePortGo) {
    const auto [way, end] = GetParam();
    Card card;
    if (way == Way::Sequencer)
        card.kernel.busyNode = kNode;
    // More than the output gathers before it writes: a fault can show on a message.
    const Bytes image = Image(100000);
    switch (end) {
        case End::WriteFails:
            card.kernel.forcedBufferSize = 4096;
            card.kernel.takenPerPoll = 0;
            card.route.failWriteAt = 3;
            break;
        case End::FlushFails:
            card.kernel.goneAfter = 90000;
            card.route.flushFails = true;
            break;
        default:
            break;
    }

    OutputResult result;
    switch (end) {
        case End::Flushed:
        case End::FlushFails:
            result = card.Send(image);
            break;
        case End::Ended:
            ASSERT_EQ(card.Hand(image).status, OutputResult::Status::Done);
            card.output->EndSend();
            break;
        case End::WriteFails:
            result = card.Hand(image);
            break;
        case End::Abandoned:
        case End::Destroyed:
            ASSERT_EQ(card.Hand(image, 5000).status, OutputResult::Status::Done);
            ASSERT_EQ(card.output->Current(), way);
            if (end == End::Abandoned)
                card.output->Abandon();
            else
                card.output.reset();
            break;
    }

    const bool fails = end == End::WriteFails || end == End::FlushFails;
    EXPECT_EQ(result.status != OutputResult::Status::Done, fails);
    EXPECT_FALSE(card.kernel.open) << "the node is still held";
    EXPECT_FALSE(card.route.connected) << "the connection through the sequencer still stands";
    EXPECT_EQ(card.kernel.controlOpen, end != End::Destroyed) << "the card is held as long";
    if (card.output) {
        EXPECT_EQ(card.output->Current(), Way::None);
    }
    if (way == Way::Node && (end == End::Abandoned || end == End::Destroyed)) {
        EXPECT_TRUE(card.kernel.written.empty()) << "the rest of a stopped send went out";
    }
    if (end == End::Flushed || end == End::Ended) {
        EXPECT_EQ(way == Way::Node ? card.kernel.written : card.route.carried, image);
        EXPECT_EQ(card.kernel.dropped, 0u);
    }
    if (way == Way::Node && end == End::WriteFails) {
        EXPECT_GT(card.kernel.drops, 0) << "what the device did not take is waited on at close";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CardOutputEndTest,
    ::testing::Combine(::testing::Values(Way::Node, Way::Sequencer),
                       ::testing::Values(End::Flushed, End::Ended, End::WriteFails, End::FlushFails,
                                         End::Abandoned, End::Destroyed)),
    [](const auto& info) { return EndCaseName(std::get<0>(info.param), std::get<1>(info.param)); });

// ---------------------------------------------------------------------------------------------
// A busy node

// Another program takes the node between two sends, then lets go of it.
TEST(CardOutputTest, ASendThatFindsTheNodeBusyGoesThroughTheSequencerThatSendOnly) {
    Card card;
    const Bytes first = Image(5000, 1);
    const Bytes second = Image(7000, 2);
    const Bytes third = Image(6000, 3);

    ASSERT_EQ(card.Send(first).status, OutputResult::Status::Done);
    card.kernel.busyNode = kNode;
    ASSERT_EQ(card.Hand(second, kMessage).status, OutputResult::Status::Done);
    EXPECT_EQ(card.output->Current(), Way::Sequencer);
    ASSERT_EQ(card.Send(second).status, OutputResult::Status::Done);
    EXPECT_FALSE(card.route.connected) << "connected after the send: the bridge holds the node";
    card.kernel.busyNode.clear();
    ASSERT_EQ(card.Send(third).status, OutputResult::Status::Done);

    Bytes viaNode = first;
    viaNode.insert(viaNode.end(), third.begin(), third.end());
    EXPECT_EQ(card.kernel.written, viaNode);
    Bytes viaSequencer = Image(kMessage, 2);
    viaSequencer.insert(viaSequencer.end(), second.begin(), second.end());
    EXPECT_EQ(card.route.carried, viaSequencer);
    EXPECT_EQ(card.route.connects, 1);
    EXPECT_EQ(card.kernel.opens, 2);
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> nodes;
    std::string busyNode;
    const char* text;
};

class CardOutputRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// Neither the node nor the sequencer: the send fails at its first message, holding nothing,
// and the watch looks for the device before it tells why.
TEST_P(CardOutputRefusedTest, FailsTheSendHoldingNothing) {
    const RefusedCase& c = GetParam();
    Card card;
    card.kernel.nodes = c.nodes;
    card.kernel.busyNode = c.busyNode;
    card.route.refuses = true;
    EXPECT_FALSE(card.output->CanSend());

    const OutputResult result = card.Hand(Image(1000));
    EXPECT_EQ(result.status, OutputResult::Status::FailedUnlessDeviceGone);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.kind, SendFailure::Other)
        << "the device is there: it is not to be found again";
    EXPECT_EQ(card.output->Current(), Way::None);
    EXPECT_FALSE(card.kernel.open);
    EXPECT_TRUE(card.kernel.written.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ports, CardOutputRefusedTest,
    ::testing::Values(
        // Another program holds the node itself, as amidi does.
        RefusedCase{"HeldByAnotherProgram", {"/dev/snd/controlC1", kNode}, kNode, TEXT_PORT_BUSY},
        RefusedCase{"NoNode", {"/dev/snd/controlC1"}, "", TEXT_PORT_NOT_OPENED}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether the output can be opened is asked once, when it opens: the answer keeps nothing.
TEST(CardOutputTest, CanSendKeepsNothing) {
    Card card;
    EXPECT_TRUE(card.output->CanSend());
    EXPECT_EQ(card.kernel.opens, 1);
    card.kernel.busyNode = kNode;
    EXPECT_TRUE(card.output->CanSend());
    EXPECT_EQ(card.route.connects, 1);
    EXPECT_FALSE(card.kernel.open);
    EXPECT_FALSE(card.route.connected);
    EXPECT_TRUE(card.kernel.written.empty());
    EXPECT_TRUE(card.route.carried.empty());
}

}  // namespace
