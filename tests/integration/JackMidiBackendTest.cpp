// The device link over JackMidiBackend, the program's own JACK client, against the simulated
// device: the handshake, images of every real size arriving byte for byte, the limits of one
// JACK event. How it copes with the device or the server going away is in the fault tests, which
// run over the program's own backend.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "Arrivals.h"
#include "FaultSupport.h"
#include "GeneratedImages.h"
#include "MidiTestSupport.h"
#include "RealFixtures.h"
#include "SimulatorProcess.h"
#include "link/AxePort.h"
#include "link/JackMidiBackend.h"
#include "link/MidiBackendFactory.h"
#include "link/SendProblems.h"
#include "sysex/Sysex.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// A CDeviceLink over JackMidiBackend, with the backend at hand.
struct JackLink : LinkOver<JackMidiBackend> {
    JackLink() : LinkOver(JackMidiBackend::Create()) {}
};

// A simulator (an Axe-Fx II unless told) and a JACK link connected to it, and what should arrive.
class ConnectedJackLink {
  public:
    explicit ConnectedJackLink(uint8_t model = 0x03)
        : sim({.model = model}),
          followUp({0xF0, 0x00, 0x01, 0x74, model, 0x08,
                    static_cast<uint8_t>((model ^ 0x8D) & 0x7F), 0xF7}) {}

    ::testing::AssertionResult Connect() {
        if (!sim.Start())
            return ::testing::AssertionFailure() << sim.Error();
        if (!real.link)
            return ::testing::AssertionFailure() << "no JACK client";
        if (!real.link->Connect()) {
            ::testing::AssertionResult failure = ::testing::AssertionFailure();
            failure << "Connect failed";
            for (const std::string& box : real.prompts.boxes)
                failure << "; box: " << box;
            return failure;
        }
        return ::testing::AssertionSuccess();
    }

    // Whether the simulator received the handshake, then `sends` (each a Send of the link), and
    // nothing else: a marker sent after them shows where they end.
    ::testing::AssertionResult Received(std::vector<ExpectedSend> sends) {
        sends.insert(sends.begin(), {PlainSend(WHO_AM_I_BYTES), PlainSend(followUp)});
        ArrivalCursor fromTheStart;
        return ArrivedBeforeMarker(*real.link, sim, fromTheStart, sends);
    }

    SimulatorProcess sim;
    JackLink real;
    Bytes followUp;  // the handshake's second message for `model`
};

TEST(JackMidiBackendTest, HandshakeLearnsTheModelAndSendsTheFollowUp) {
    ConnectedJackLink connected(0x06);
    ASSERT_TRUE(connected.Connect());
    EXPECT_EQ(connected.real.link->Model(), 0x06);
    EXPECT_TRUE(connected.Received({}));
}

// The whole link is one JACK client: both ports of the program belong to it, and neither
// RtMidi's clients nor a watch client are there.
TEST(JackMidiBackendTest, BothPortsBelongToOneClient) {
    ConnectedJackLink connected;
    ASSERT_TRUE(connected.Connect());
    const std::string client = connected.real.backend->ClientName();
    std::set<std::string> owners;
    for (const auto& names :
         {connected.real.backend->OutputPortNames(), connected.real.backend->InputPortNames()}) {
        for (const std::string& name : names) {
            if (name.find("RtMidi") != std::string::npos || name.find("Watch") != std::string::npos)
                owners.insert(name.substr(0, name.find(':')));
        }
    }
    EXPECT_EQ(owners, std::set<std::string>{client});
}

struct ImageCase {
    const char* what;
    uint8_t model;
    int times;
    // Empty when the real file is not at hand.
    std::function<Bytes()> image;
    friend void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.what; }
};

class JackTransferTest : public ::testing::TestWithParam<ImageCase> {};

// Each send returns only once its messages have left, and the next starts right away. A late
// JACK cycle (an xrun, which a slow sanitizer build or a busy machine can cause during a long
// send) fails a send with the text that says the output did not carry everything, as it must,
// also when its news comes only after the last send (ConfirmDelivery waits for it); such a run
// proves nothing about the transfer and is made again, at most three times. The runs share one
// connection: a server without real-time priority misses cycles right after new clients join,
// and a new simulator and link for each run met them every time.
TEST_P(JackTransferTest, SendsArriveByteExact) {
    const ImageCase& c = GetParam();
    const Bytes image = c.image();
    if (image.empty())
        REAL_FIXTURES_MISSING();
    ConnectedJackLink connected(c.model);
    ASSERT_TRUE(connected.Connect());
    CDeviceLink& link = *connected.real.link;
    ArrivalCursor from;
    std::vector<ExpectedSend> sends = {PlainSend(WHO_AM_I_BYTES), PlainSend(connected.followUp)};
    for (int attempt = 1;; ++attempt) {
        int sent = 0;
        LinkResult last;
        while (sent < c.times && (last = link.Send(image)))
            ++sent;
        if (sent == c.times && !connected.real.backend->ConfirmDelivery())
            last = LinkResult::Failure(connected.real.backend->SendProblem());
        if (last) {
            sends.insert(sends.end(), static_cast<size_t>(c.times), PlainSend(image));
            EXPECT_TRUE(ArrivedBeforeMarker(link, connected.sim, from, sends));
            return;
        }
        ASSERT_TRUE(last.reason == TEXT_OUTPUT_LOST)
            << "send " << sent
            << " failed: " << (last.reason.empty() ? "with no reason" : last.reason);
        ASSERT_LT(attempt, 3) << "three runs in a row met a late JACK cycle";
        // What the run left ends before a marker; the next run is compared from there.
        ASSERT_TRUE(SkipToMarker(link, connected.sim, from));
        sends.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, JackTransferTest,
    ::testing::Values(
        ImageCase{"RealXlPreset", 0x06, 100,
                  [] { return ReadBytes(real_fixtures::Path("p002547_PRSCleanwSauce.syx")); }},
        ImageCase{"RealIr", 0x03, 100,
                  [] { return ReadBytes(real_fixtures::Path("FreakIR.syx")); }},
        ImageCase{"RealBank", 0x03, 1,
                  [] { return ReadBytes(real_fixtures::Path("V12_Bank_A.syx")); }},
        ImageCase{"GeneratedXlPreset", 0x06, 100, [] { return GenerateXlPreset(); }},
        ImageCase{"GeneratedIr", 0x03, 100, [] { return GenerateIr(); }},
        ImageCase{"GeneratedBank", 0x03, 1, [] { return GenerateBank(); }},
        // Event headers cost more than the bytes: 4,000 messages of 8 bytes.
        ImageCase{"TinyMessages", 0x03, 1,
                  [] {
                      return GenerateImage(0x03, {{0x0E, 8, 4000}}, 7);
                  }},
        // Many messages of a few hundred bytes: 3,000 of 300 bytes.
        ImageCase{"MidSizedMessages", 0x03, 1,
                  [] {
                      return GenerateImage(0x03, {{0x78, 300, 3000}}, 8);
                  }},
        // Messages of different lengths sharing cycles, some of them larger than 16 KB.
        ImageCase{"MixedSizes", 0x03, 1,
                  [] {
                      return GenerateImage(
                          0x03,
                          {{0x78, 9000, 5}, {0x0E, 10, 500}, {0x78, 20000, 5}, {0x78, 202, 500}},
                          10);
                  }},
        ImageCase{"FiveMegabyteBurst", 0x03, 1, [] { return LargeImage(); }}),
    [](const auto& info) { return std::string(info.param.what); });

// A message longer than one JACK event can be is refused with a reason, and the link goes on.
TEST(JackMidiBackendTest, MessageLargerThanAJackEventIsRefusedWithAReason) {
    ConnectedJackLink connected;
    ASSERT_TRUE(connected.Connect());
    const Bytes big = GenerateImage(0x03, {{0x78, 100000, 1}}, 11);
    const Bytes marker = BuildClosing(0x03);

    const LinkResult sent = connected.real.link->Send(big);
    EXPECT_FALSE(sent.ok);
    EXPECT_TRUE(ErrorSays(sent.reason, "larger than the JACK MIDI port carries"));
    ASSERT_TRUE(connected.real.link->Send(marker));
    EXPECT_TRUE(connected.Received({PlainSend(marker)}));
}

// Send returns once everything has left, so closing the port right after it loses nothing.
TEST(JackMidiBackendTest, ClosingRightAfterALargeSendLosesNothing) {
    const Bytes bank = GenerateBank();
    ConnectedJackLink connected;
    ASSERT_TRUE(connected.Connect());
    ASSERT_TRUE(connected.real.link->Send(bank));
    connected.real.link.reset();

    // Nothing is sent once the link is gone: when the simulator has stopped, after what was
    // sent has come, its record holds everything.
    const std::vector<ExpectedSend> sends = {PlainSend(WHO_AM_I_BYTES),
                                             PlainSend(connected.followUp), PlainSend(bank),
                                             PlainSend(BuildClosing(0x03))};
    size_t total = 0;
    for (const ExpectedSend& send : sends)
        total += send.bytes.size();
    EXPECT_TRUE(connected.sim.WaitForRecordedSize(total));
    ASSERT_TRUE(connected.sim.Stop()) << connected.sim.Error();
    EXPECT_TRUE(ArrivedAsSent(sends, connected.sim.RecordedBytes(), 0));
}

// Closing the input drops what it had: a unit that answers WHO_AM_I twice, the second time as an
// XL, and the input closed and opened again to it. The next WHO_AM_I's answer is the first message
// read (the link's own handshake drops what came before its WHO_AM_I too; this one does not).
TEST(JackMidiBackendTest, ClosingTheInputDropsWhatTheOldConnectionSent) {
    SimulatorProcess sim({.model = 0x03, .extraArguments = {"--also-answer-as", "06"}});
    ASSERT_TRUE(sim.Start()) << sim.Error();
    JackLink real;
    ASSERT_TRUE(real.link);
    ASSERT_TRUE(real.link->Connect());
    ASSERT_EQ(real.link->Model(), 0x03);
    const int input = FindAxePort(real.backend->InputPortNames());
    ASSERT_GE(input, 0);

    real.backend->CloseInput();
    ASSERT_TRUE(real.backend->OpenInput(static_cast<unsigned>(input), "RtMidi Input"));
    ASSERT_TRUE(real.link->Send(BuildWhoAmI()));
    std::vector<uint8_t> first;
    ASSERT_TRUE(real.link->ReceiveMessage(first));
    const std::optional<t_reply> answer = FindReply(first.data(), first.size());
    ASSERT_TRUE(answer) << "the first message read is no WHO_AM_I answer";
    EXPECT_EQ(answer->bytes[4], 0x03) << "an answer from before the input was closed was read";
}

// With the JACK server up and TONEFERRY_MIDI_API=jack (as the MIDI tests run), the program gets
// the backend of its own JACK client.
TEST(MidiBackendFactoryTest, OnJackGivesTheOneClientBackend) {
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    const std::unique_ptr<IMidiBackend> backend = CreateMidiBackend();
    ASSERT_NE(dynamic_cast<JackMidiBackend*>(backend.get()), nullptr);
    EXPECT_GE(FindAxePort(backend->OutputPortNames()), 0);
}

}  // namespace
