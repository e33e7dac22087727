// Faults from outside while the program talks to the simulated device: the device killed during
// a large send or between two sends (and started again), the JACK server killed during a send, a
// unit that talks but never answers, a file that changes between listing and sending. Every time
// the send returns false with a text that says why, nothing hangs and nothing failed passes for a
// success; a device that is back is sent to again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Arrivals.h"
#include "FaultSupport.h"
#include "GeneratedImages.h"
#include "MidiTestSupport.h"
#include "SentBytes.h"
#include "SimulatorProcess.h"
#include "SyxImages.h"
#include "link/AxePort.h"
#include "link/JackMidiBackend.h"
#include "sender/SyxSender.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Every link here is over the backend the program itself picks.
class FaultInjectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start()) << sim.Error();
        ASSERT_TRUE(real.link->Connect());
        ASSERT_TRUE(sim.WaitForMessages(2));  // WHO_AM_I and the follow-up
        pid = SimulatorPid();
        ASSERT_GT(pid, 0);
    }

    SimulatorProcess sim;
    ProgramLink real;
    pid_t pid = -1;
};

TEST_F(FaultInjectionTest, DeviceKilledDuringALargeSendFailsIt) {
    const LinkResult sent =
        SendAndSabotageMidway(*real.link, sim, LargeImage(), 500'000, [&] { kill(pid, SIGKILL); });
    EXPECT_FALSE(sent.ok);
    EXPECT_TRUE(ErrorSays(sent.reason, "did not arrive whole"));
}

TEST_F(FaultInjectionTest, DeviceKilledBetweenSendsFailsEveryLaterSend) {
    const Bytes preset = GenerateXlPreset();
    ASSERT_TRUE(real.link->Send(preset));
    kill(pid, SIGKILL);
    ASSERT_TRUE(WaitUntilAxePortsGone(*real.backend));
    for (int next = 0; next < 3; ++next) {
        const LinkResult sent = real.link->Send(preset);
        EXPECT_FALSE(sent.ok) << "send " << next;
        EXPECT_TRUE(ErrorSays(sent.reason, "is gone")) << "send " << next;
    }
}

// The device pulled out and plugged in again, without the program restarting: while it is away,
// each send looks for it first and says that it is not connected, with nothing sent; once its
// port is back, the next send finds it, greets it again (learning its model anew: an XL now) and
// the IR arrives as an XL takes it.
TEST_F(FaultInjectionTest, DeviceStartedAgainIsGreetedAndSentToAtTheNextSend) {
    const Bytes ir = GenerateIr();  // a II IR, whose header an XL takes in its own layout
    Bytes image = ir;
    ASSERT_TRUE(SendSyxImage(*real.link, image, {CAB_BLOCK_1}));
    kill(pid, SIGKILL);
    ASSERT_TRUE(WaitUntilAxePortsGone(*real.backend));
    for (int attempt = 0; attempt < 2; ++attempt) {
        image = ir;
        const SendResult notBack = SendSyxImage(*real.link, image, {CAB_BLOCK_1});
        EXPECT_FALSE(notBack) << "the device is not back yet";
        EXPECT_TRUE(ErrorSays(notBack.reason, TEXT_DEVICE_NOT_BACK));
        EXPECT_TRUE(real.link->Lost());
        EXPECT_FALSE(real.link->FoundAgain());
    }

    SimulatorProcess back({.model = 0x06});
    ASSERT_TRUE(back.Start()) << back.Error();
    ArrivalCursor fromItsStart{0, real.link->LateCycleResends()};
    image = ir;
    const SendResult found = SendSyxImage(*real.link, image, {CAB_BLOCK_1});
    EXPECT_TRUE(found) << (found.reason.empty() ? "no reason" : found.reason);
    EXPECT_TRUE(real.link->FoundAgain());
    EXPECT_FALSE(real.link->Lost());
    EXPECT_EQ(real.link->Model(), 0x06);

    // The handshake again, then the IR as an XL takes it.
    std::vector<ExpectedSend> sends = {PlainSend(WHO_AM_I_BYTES),
                                       PlainSend(BuildHandshakeFollowup(0x06))};
    for (ExpectedSend& send : AsSentSends(ir, 0x06))
        sends.push_back(std::move(send));
    EXPECT_TRUE(ArrivedBeforeMarker(*real.link, back, fromItsStart, sends));
}

TEST(JackServerFaultTest, ServerKilledDuringASendFailsItAndLaterSendsToo) {
    PrivateJackServer server;
    ASSERT_TRUE(server.Started());
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    ProgramLink real;
    ASSERT_TRUE(real.link->Connect());
    const LinkResult sent = SendAndSabotageMidway(*real.link, sim, LargeImage(), 500'000,
                                                  [&] { kill(server.Pid(), SIGKILL); });
    EXPECT_FALSE(sent.ok);
    EXPECT_TRUE(ErrorSays(sent.reason, "did not arrive whole"));
    const LinkResult later = real.link->Send(GenerateXlPreset());
    EXPECT_FALSE(later.ok);
    EXPECT_TRUE(ErrorSays(later.reason, "The JACK server stopped"));
}

// Our output port taken away from the device's port (by a patchbay, say) fails the send in
// which it happens, and every later one with that reason. (The server may report the change as a
// late cycle first, which fails the send as well.)
TEST_F(FaultInjectionTest, ConnectionRemovedDuringASendFailsItAndLaterSends) {
    auto* jack = dynamic_cast<JackMidiBackend*>(real.backend);
    if (!jack)
        GTEST_SKIP() << "a JACK connection";
    const std::vector<std::string> targets = real.backend->OutputPortNames();
    const int device = FindAxePort(targets);
    ASSERT_GE(device, 0);
    const std::string disconnect = "jack_disconnect '" + jack->ClientName() + ":RtMidi Output' '" +
                                   targets[static_cast<size_t>(device)] + "'";

    const LinkResult sent = SendAndSabotageMidway(*real.link, sim, LargeImage(), 500'000, [&] {
        EXPECT_EQ(std::system(disconnect.c_str()), 0);
    });
    EXPECT_FALSE(sent.ok);
    EXPECT_TRUE(ErrorSays(sent.reason, "did not arrive whole"));
    const LinkResult later = real.link->Send(GenerateXlPreset());
    EXPECT_FALSE(later.ok);
    EXPECT_TRUE(ErrorSays(later.reason, "is no longer connected"));
}

// A unit that answers the handshake as another model than the file's: a file it cannot take is
// refused with the model's text and sends nothing; an XL file goes to an XL+ as to an XL.
struct OtherModelCase {
    const char* name;
    uint8_t device;
    uint8_t file;
    const char* refusal;  // null when the file goes out
};

class OtherModelTest : public ::testing::TestWithParam<OtherModelCase> {};

TEST_P(OtherModelTest, RefusedWithTheModelTextOrSentWhole) {
    const OtherModelCase& c = GetParam();
    SimulatorProcess sim({.model = c.device});
    ASSERT_TRUE(sim.Start()) << sim.Error();
    ProgramLink real;
    ASSERT_TRUE(real.link->Connect());
    ASSERT_TRUE(sim.WaitForMessages(2));  // WHO_AM_I and the follow-up
    ArrivalCursor from = CursorNow(sim, *real.link);

    const Bytes preset =
        c.file == 0x06 ? GenerateXlPreset(5)
                       : GenerateImage(c.file, {{0x77, 12, 1}, {0x78, 202, 32}, {0x79, 11, 1}}, 5);
    Bytes image = preset;
    const SendResult result = SendSyxImage(*real.link, image, {CAB_BLOCK_1, IR_SCRATCHPAD});
    const bool sent = result.Ok();
    if (c.refusal) {
        EXPECT_FALSE(sent);
        EXPECT_TRUE(ErrorSays(result.reason, c.refusal));
        EXPECT_TRUE(ArrivedBeforeMarker(*real.link, sim, from, {})) << "a refused file was sent";
        return;
    }
    ASSERT_TRUE(sent) << result.reason;
    EXPECT_TRUE(ArrivedBeforeMarker(*real.link, sim, from, AsSentSends(preset, c.device)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OtherModelTest,
    ::testing::Values(OtherModelCase{"IiPresetToXl", 0x06, 0x03, TEXT_FOR_II_MODEL},
                      OtherModelCase{"XlPresetToIi", 0x03, 0x06, TEXT_FOR_XL_MODEL},
                      OtherModelCase{"IiPresetToXlPlus", 0x07, 0x03, TEXT_FOR_II_MODEL},
                      OtherModelCase{"XlPresetToXlPlus", 0x07, 0x06, nullptr}),
    [](const ::testing::TestParamInfo<OtherModelCase>& info) {
        return std::string(info.param.name);
    });

// A device stopped (SIGSTOP) in the middle of a large send: the send fails with its reason or, if
// it ends only once the device runs again, arrives whole.
TEST_F(FaultInjectionTest, DeviceStoppedDuringALargeSendFailsItOrItArrivesWhole) {
    const Bytes image = LargeImage();
    ArrivalCursor from = CursorNow(sim, *real.link);
    const LinkResult sent = SendAndSabotageMidway(*real.link, sim, image, from.byte + 500'000, [&] {
        kill(pid, SIGSTOP);
        WaitForProcessState(pid, 'T');
    });
    kill(pid, SIGCONT);
    if (sent) {
        EXPECT_TRUE(ArrivedBeforeMarker(*real.link, sim, from, {PlainSend(image)}));
    } else {
        EXPECT_TRUE(ErrorSays(sent.reason, "did not arrive whole"));
    }
}

// The file changes after the collection listed it: it is gone, or a FIFO took its place (which
// must not block the open). Nothing is sent and the send fails.
TEST_F(FaultInjectionTest, FileGoneOrReplacedBeforeTheSendSendsNothing) {
    TempFolder folder;
    const std::string deleted = (folder / "deleted.syx").string();
    const std::string fifo = (folder / "fifo.syx").string();
    const Bytes preset = GenerateXlPreset();
    for (const std::string& path : {deleted, fifo}) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(preset.data()),
                   static_cast<std::streamsize>(preset.size()));
    }
    // What changes after the listing.
    std::filesystem::remove(deleted);
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ArrivalCursor from = CursorNow(sim, *real.link);
    for (const std::string& path : {deleted, fifo})
        EXPECT_FALSE(SendSyxFile(*real.link, path, {0, IR_SCRATCHPAD}, nullptr).Ok()) << path;
    EXPECT_TRUE(ArrivedBeforeMarker(*real.link, sim, from, {})) << "nothing may be sent";
}

// Units that never give the WHO_AM_I answer, one of them busy sending tempo messages all the
// while: the handshake ends with the "did not answer" box, not with a wait for ever.
struct SilentUnitCase {
    const char* name;
    std::vector<std::string> arguments;
};

class SilentUnitTest : public ::testing::TestWithParam<SilentUnitCase> {};

TEST_P(SilentUnitTest, HandshakeGivesUp) {
    SimulatorProcess sim({.extraArguments = GetParam().arguments});
    ASSERT_TRUE(sim.Start()) << sim.Error();
    ProgramLink real;
    EXPECT_FALSE(real.link->Connect());
    EXPECT_EQ(real.prompts.boxes, std::vector<std::string>{TEXT_NO_WHO_AM_I_ANSWER});
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentUnitTest,
                         ::testing::Values(SilentUnitCase{"Chatty", {"--chatty"}},
                                           SilentUnitCase{"Silent", {"--silent"}}),
                         [](const ::testing::TestParamInfo<SilentUnitCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
