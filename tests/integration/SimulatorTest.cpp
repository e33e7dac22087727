// toneferry-sim on a real MIDI bus, driven by plain RtMidi: what it answers, what it records.
#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>

#include <thread>

#include "Arrivals.h"
#include "GeneratedImages.h"
#include "MidiTestSupport.h"
#include "SimulatorProcess.h"
#include "sysex/Sysex.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// The API that the tests run on. RtMidi's own default would throw where ALSA has no sequencer
// instead of trying JACK, so these tests need it named.
RtMidi::Api TestApi() {
    // An unset variable and a name RtMidi does not know both end as UNSPECIFIED, which the tests
    // that call this take as the sign to skip.
    const char* name = std::getenv("TONEFERRY_MIDI_API");
    return name ? RtMidi::getCompiledApiByName(name) : RtMidi::UNSPECIFIED;
}

// The first port whose name holds `part`.
unsigned PortWith(RtMidi& ports, const std::string& part) {
    for (unsigned i = 0; i < ports.getPortCount(); ++i)
        if (ports.getPortName(i).find(part) != std::string::npos)
            return i;
    // ADD_FAILURE only records the failure, so the caller goes on with port 0 and the test still
    // ends as failed.
    ADD_FAILURE() << "no port with \"" << part << "\"";
    return 0;
}

// Plain RtMidi ports connected to the simulator.
struct RawPorts {
    // The simulator must have started before this runs: its ports are looked up once, by name, and
    // not again later.
    RawPorts() {
        out.openPort(PortWith(out, "AXE"), "test out");
        in.openPort(PortWith(in, "AXE"), "test in");
        // RtMidi drops SysEx by default, and the answers are SysEx. Timing and active sensing stay
        // filtered out so that they cannot count as messages.
        in.ignoreTypes(false, true, true);
    }

    // Polls until `count` messages have come or the time is up. A time-out is no error here: the
    // caller gets what did arrive and must check the size.
    std::vector<Bytes> Receive(size_t count, std::chrono::milliseconds timeout) {
        std::vector<Bytes> messages;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (messages.size() < count && std::chrono::steady_clock::now() < deadline) {
            Bytes message;
            // getMessage does not block. It leaves the vector empty when nothing is queued, hence
            // the short sleep before the next try.
            in.getMessage(&message);
            if (message.empty())
                std::this_thread::sleep_for(1ms);
            else
                messages.push_back(std::move(message));
        }
        return messages;
    }

    RtMidiOut out{TestApi(), "Raw Output"};
    RtMidiIn in{TestApi(), "Raw Input", 1000};
};

struct AnswerCase {
    const char* what;
    uint8_t model;
    int unrelated;
    // GoogleTest finds this by its name and prints the case by its label instead of as raw bytes.
    friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.what; }
};

class SimulatorAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SimulatorAnswerTest, AnswersWhoAmIWithItsModelAfterTheUnrelatedMessages) {
    const AnswerCase& c = GetParam();
    if (TestApi() == RtMidi::UNSPECIFIED)
        GTEST_SKIP() << "set TONEFERRY_MIDI_API";
    SimulatorProcess sim({.model = c.model, .unrelatedBeforeAnswer = c.unrelated});
    ASSERT_TRUE(sim.Start()) << sim.Error();
    RawPorts raw;
    const Bytes whoAmI = BuildWhoAmI();
    raw.out.sendMessage(&whoAmI);

    // The answer comes last, so with 5 unrelated messages 6 are awaited and the sixth is the
    // answer.
    const auto messages = raw.Receive(c.unrelated + 1, SIMULATOR_WAIT);
    ASSERT_EQ(messages.size(), static_cast<size_t>(c.unrelated + 1));
    for (int i = 0; i < c.unrelated; ++i)
        EXPECT_FALSE(FindReply(messages[i].data(), messages[i].size())) << "message " << i;
    const Bytes& answer = messages.back();
    // Stops the test here if the answer is short, since the checks below index from both ends.
    ASSERT_GE(answer.size(), 10u);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 6),
              (Bytes{0xF0, 0x00, 0x01, 0x74, c.model, 0x64}));
    // The checksum is the last byte but one and covers all before it: in a message of 10 bytes,
    // byte 8 holds the checksum of bytes 0 to 7.
    EXPECT_EQ(answer[answer.size() - 2], SysexChecksum(answer.data(), answer.size() - 2));
    EXPECT_EQ(answer.back(), 0xF7);
}

INSTANTIATE_TEST_SUITE_P(Models, SimulatorAnswerTest,
                         ::testing::Values(AnswerCase{"AxeFxII", 0x03, 0},
                                           AnswerCase{"AxeFxIIXL", 0x06, 2},
                                           AnswerCase{"AnyModelByte", 0x2A, 5}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(SimulatorTest, SilentSimulatorNeverAnswers) {
    if (TestApi() == RtMidi::UNSPECIFIED)
        GTEST_SKIP() << "set TONEFERRY_MIDI_API";
    SimulatorProcess sim({.neverAnswer = true});
    ASSERT_TRUE(sim.Start()) << sim.Error();
    RawPorts raw;
    const Bytes whoAmI = BuildWhoAmI();
    raw.out.sendMessage(&whoAmI);

    // Silence proves something only once the request is known to have arrived; otherwise a lost
    // request would pass as well.
    ASSERT_TRUE(sim.WaitForMessages(1));
    EXPECT_TRUE(raw.Receive(1, 500ms).empty());
}

// Several messages handed over in one call travel as one event; the record keeps the bytes as
// they came and the report still names each message.
TEST(SimulatorTest, RecordsAndReportsEveryMessageOfAnEvent) {
    if (TestApi() == RtMidi::UNSPECIFIED)
        GTEST_SKIP() << "set TONEFERRY_MIDI_API";
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    RawPorts raw;
    Bytes twoInOne = BuildHandshakeFollowup(0x03);
    const Bytes closing = BuildClosing(0x03);
    // Two messages of 8 bytes become one buffer of 16; with the 16 bytes of the cab selection the
    // record must reach 32.
    twoInOne.insert(twoInOne.end(), closing.begin(), closing.end());
    const Bytes cab = BuildCabSelection(0x03, CAB_BLOCK_2_ID, 232);
    raw.out.sendMessage(&twoInOne);
    raw.out.sendMessage(&cab);

    // Once both have come the simulator is stopped: its record holds everything it received.
    ASSERT_TRUE(sim.WaitForRecordedSize(twoInOne.size() + cab.size()));
    ASSERT_TRUE(sim.Stop()) << sim.Error();
    EXPECT_TRUE(ArrivedAsSent({PlainSend(twoInOne), PlainSend(cab)}, sim.RecordedBytes(), 0));
    // The count runs on across events: the first send gives #1 and #2, the second #3.
    EXPECT_EQ(sim.Output(),
              "ready\n"
              "#1 follow-up fn 08, model 03, 8 bytes\n"
              "#2 closing fn 42, model 03, 8 bytes\n"
              "#3 cab selection fn 02, model 03, block 109, value 232, 16 bytes\n");
}

// SIGTERM ends the simulator only once all it received is on disk.
TEST(SimulatorTest, StoppingRightAfterALargeSendKeepsTheRecordComplete) {
    SimulatorProcess sim({.extraArguments = {"--quiet"}});
    ASSERT_TRUE(sim.Start()) << sim.Error();
    const Bytes bank = GenerateBank();
    unsigned long resends = 0;
    {
        // The link lives only in this block, so it is gone before the simulator is stopped, and
        // its resend count has to be copied out first.
        ProgramLink real;
        ASSERT_TRUE(real.link->Connect());
        ASSERT_TRUE(real.link->SendImage(bank));
        resends = real.link->LateCycleResends();
    }
    // No wait for a recorded size comes before this, unlike in the test above: what is still on
    // its way to the disk is what is tested.
    ASSERT_TRUE(sim.Stop()) << sim.Error();
    // The image is expected between the handshake and the closing message, with the link's own
    // count of resends taken into account.
    EXPECT_TRUE(ArrivedAsSent({PlainSend(WHO_AM_I_BYTES), PlainSend(BuildHandshakeFollowup(0x03)),
                               ImageSend(bank), PlainSend(BuildClosing(0x03))},
                              sim.RecordedBytes(), resends));
}

TEST(SimulatorTest, StartFailsWithTheReasonOnABadCommandLine) {
    SimulatorProcess sim({.extraArguments = {"--model", "80"}});
    // Start must report a child that ends early, and Error() must carry the child's own message,
    // which names the option.
    EXPECT_FALSE(sim.Start());
    EXPECT_NE(sim.Error().find("--model"), std::string::npos) << sim.Error();
}

}  // namespace
