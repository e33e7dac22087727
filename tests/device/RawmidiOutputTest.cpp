// The output written straight to a card's rawmidi node, over a fake kernel: a buffer that the
// device empties a little at each poll, on a clock that each poll moves on by its time-out. How
// the node is opened (the subdevice preferred through the card's control node, refused when
// another program holds it), that every byte goes through in order whatever the buffer's room,
// gathered into few writes, and that a device that stops taking data or a card that goes away
// fails the send instead of holding it for ever.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/RawmidiOutput.h"
#include "link/SendProblems.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

class FakeKernel : public IRawmidiSystem {
  public:
    // What the kernel has: the nodes that exist, and the one another program holds.
    std::vector<std::string> nodes{"/dev/snd/controlC1", "/dev/snd/midiC1D0"};
    std::string busyNode;
    // The subdevice a node's open takes when none is preferred.
    int firstFreeSubdevice = 0;
    // The device takes this many bytes from the buffer at each poll.
    size_t takenPerPoll = 1000;
    // The card goes away once the device has taken this many bytes.
    std::optional<size_t> goneAfter;

    // What happened.
    std::optional<int> preferred;
    size_t bufferSize = 4096;
    size_t wakeRoom = 1;
    Bytes written;   // what went into the buffer, in order
    int writes = 0;  // calls that put something in
    int drains = 0;
    size_t taken = 0;
    int polls = 0;
    bool open = false;

    int Open(const std::string& path, int flags) override {
        if (std::find(nodes.begin(), nodes.end(), path) == nodes.end())
            return -ENOENT;
        if (path.find("/midiC") == std::string::npos)
            return kControl;
        EXPECT_TRUE(flags & O_NONBLOCK) << "an open without O_NONBLOCK waits for a busy node";
        EXPECT_EQ(flags & O_ACCMODE, O_WRONLY);
        if (path == busyNode)
            return -EBUSY;
        m_subdevice = preferred.value_or(firstFreeSubdevice);
        open = true;
        return kNode;
    }
    void Close(int fd) override {
        if (fd == kNode)
            open = false;
    }
    int PreferSubdevice(int controlFd, int subdevice) override {
        EXPECT_EQ(controlFd, kControl);
        preferred = subdevice;
        return 0;
    }
    int SetOutputParams(int, size_t size, size_t room) override {
        bufferSize = size;
        wakeRoom = room;
        return 0;
    }
    int OutputSubdevice(int, int* subdevice) override {
        *subdevice = m_subdevice;
        return 0;
    }
    int OutputRoom(int, size_t* room) override {
        if (Gone())
            return -ENODEV;
        *room = bufferSize - Queued();
        return 0;
    }
    int DrainOutput(int) override {
        ++drains;
        EXPECT_EQ(Queued(), 0u) << "a drain with bytes in the buffer waits up to ten seconds";
        return Gone() ? -ENODEV : 0;
    }
    long Write(int, const uint8_t* bytes, size_t count) override {
        if (Gone())
            return -ENODEV;
        const size_t room = bufferSize - Queued();
        if (room == 0)
            return -EAGAIN;
        const size_t now = std::min(room, count);
        written.insert(written.end(), bytes, bytes + now);
        ++writes;
        return static_cast<long>(now);
    }
    int PollOutput(int, std::chrono::milliseconds timeout) override {
        ++polls;
        if (Gone())
            return POLLERR | POLLNVAL;
        if (bufferSize - Queued() >= wakeRoom)
            return POLLOUT;
        m_now += timeout;
        taken = std::min(written.size(), taken + takenPerPoll);
        if (goneAfter && taken >= *goneAfter)
            taken = *goneAfter;
        return bufferSize - Queued() >= wakeRoom ? POLLOUT : 0;
    }
    std::chrono::steady_clock::time_point Now() const override { return m_now; }

    size_t Queued() const { return written.size() - taken; }
    bool Gone() const { return goneAfter && taken >= *goneAfter; }
    std::chrono::milliseconds Elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - kStart);
    }

  private:
    static constexpr int kControl = 3;
    static constexpr int kNode = 4;
    static inline const std::chrono::steady_clock::time_point kStart{};
    int m_subdevice = 0;
    std::chrono::steady_clock::time_point m_now = kStart;
};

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
    RawmidiOutput::OpenResult expect;
};

class RawmidiOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(RawmidiOpenTest, OpensThePortsOwnSubstreamOrSaysWhyNot) {
    const OpenCase& c = GetParam();
    FakeKernel kernel;
    kernel.nodes = c.nodes;
    kernel.busyNode = c.busyNode;
    kernel.firstFreeSubdevice = c.firstFreeSubdevice;
    RawmidiOutput::OpenResult result = RawmidiOutput::OpenResult::Opened;

    const auto output = RawmidiOutput::Open(kernel, c.port, &result);
    EXPECT_EQ(result, c.expect);
    EXPECT_EQ(output != nullptr, c.expect == RawmidiOutput::OpenResult::Opened);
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
                               RawmidiOutput::OpenResult::Opened},
                      OpenCase{"SecondDeviceSecondPort",
                               {"/dev/snd/controlC2", "/dev/snd/midiC2D1"},
                               "",
                               {2, 1, 1},
                               0,
                               RawmidiOutput::OpenResult::Opened},
                      // The sequencer's bridge (another program connected to the port) holds it.
                      OpenCase{"HeldByAnotherProgram",
                               {"/dev/snd/controlC1", "/dev/snd/midiC1D0"},
                               "/dev/snd/midiC1D0",
                               kPort,
                               0,
                               RawmidiOutput::OpenResult::Busy},
                      OpenCase{"NoSuchNode",
                               {"/dev/snd/controlC1"},
                               "",
                               kPort,
                               0,
                               RawmidiOutput::OpenResult::Unavailable},
                      OpenCase{"NoControlNode",
                               {"/dev/snd/midiC1D0"},
                               "",
                               kPort,
                               0,
                               RawmidiOutput::OpenResult::Unavailable}),
    [](const auto& info) { return std::string(info.param.name); });

// A kernel that ignores the preference and gives another substream: that is another port.
TEST(RawmidiOpenTest, AnotherSubstreamThanThePortsIsNotUsed) {
    struct IgnoresPreference : FakeKernel {
        int PreferSubdevice(int, int) override { return 0; }
    } kernel;
    kernel.firstFreeSubdevice = 1;
    EXPECT_EQ(RawmidiOutput::Open(kernel, kPort), nullptr);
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
    struct SizedKernel : FakeKernel {
        size_t forcedSize = 0;
        int SetOutputParams(int fd, size_t, size_t) override {
            return FakeKernel::SetOutputParams(fd, forcedSize, forcedSize);
        }
    } kernel;
    kernel.forcedSize = c.bufferSize;
    kernel.takenPerPoll = c.takenPerPoll;
    kernel.goneAfter = c.goneAfter;
    const auto output = RawmidiOutput::Open(kernel, kPort);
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

// The follow-up of a handshake is not waited for, but goes out at once, not with the next send;
// what a failed send gathered never goes out.
TEST(RawmidiOutputTest, EndSendWritesAtOnceAndDropForgets) {
    FakeKernel kernel;
    const auto output = RawmidiOutput::Open(kernel, kPort);
    ASSERT_NE(output, nullptr);
    const Bytes followUp = Image(8);
    const Bytes failed = Image(300);
    ASSERT_EQ(output->Write(followUp.data(), followUp.size()).status, OutputResult::Status::Done);
    ASSERT_EQ(output->EndSend().status, OutputResult::Status::Done);
    EXPECT_EQ(kernel.written, followUp);
    EXPECT_EQ(kernel.polls + kernel.drains, 0) << "nothing waited for";

    ASSERT_EQ(output->Write(failed.data(), failed.size()).status, OutputResult::Status::Done);
    output->Drop();
    ASSERT_EQ(output->Flush().status, OutputResult::Status::Done);
    EXPECT_EQ(kernel.written, followUp);
}

TEST(RawmidiOutputTest, ADeadNodeIsNotAlive) {
    FakeKernel kernel;
    kernel.goneAfter = 0;
    const auto output = RawmidiOutput::Open(kernel, kPort);
    ASSERT_NE(output, nullptr);
    EXPECT_FALSE(output->Alive());
}

}  // namespace
