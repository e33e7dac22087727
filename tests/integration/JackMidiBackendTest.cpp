// The device link over JackMidiBackend, the program's own JACK client, against the simulated
// device: the handshake, images of every real size arriving byte for byte, the limits of one
// JACK event, and the device or the server going away during a send or between sends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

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

const Bytes FOLLOW_UP_03{0xF0, 0x00, 0x01, 0x74, 0x03, 0x08, 0x0E, 0xF7};
const Bytes FOLLOW_UP_06{0xF0, 0x00, 0x01, 0x74, 0x06, 0x08, 0x0B, 0xF7};

// A CDeviceLink over JackMidiBackend, with the backend at hand.
struct JackLink {
    JackLink() {
        auto owned = JackMidiBackend::Create();
        backend = owned.get();
        if (owned)
            link = std::make_unique<CDeviceLink>(std::move(owned), prompts);
    }

    ScriptedPrompts prompts;
    JackMidiBackend* backend = nullptr;  // owned by `link`
    std::unique_ptr<CDeviceLink> link;
};

// A simulator and a JACK link connected to it.
class ConnectedJackLink {
  public:
    explicit ConnectedJackLink(uint8_t model = 0x03)
        : sim({.model = model}), followUp(model == 0x06 ? FOLLOW_UP_06 : FOLLOW_UP_03) {}

    ::testing::AssertionResult Connect() {
        if (!sim.Start())
            return ::testing::AssertionFailure() << sim.Error();
        if (!real.link)
            return ::testing::AssertionFailure() << "no JACK client";
        if (!real.link->Connect())
            return ::testing::AssertionFailure() << "Connect failed";
        return ::testing::AssertionSuccess();
    }

    // Everything the simulator should have once `image` went out `times` times.
    ::testing::AssertionResult Received(const Bytes& image, int times = 1) {
        const Bytes expected = AfterHandshake(followUp, image, times);
        if (!sim.WaitForRecordedSize(expected.size(), 60s))
            return ::testing::AssertionFailure() << "only " << sim.RecordedSize() << " of "
                                                 << expected.size() << " bytes arrived";
        std::this_thread::sleep_for(100ms);  // anything extra would show up now
        return SameBytes(expected, sim.RecordedBytes());
    }

    SimulatorProcess sim;
    JackLink real;
    Bytes followUp;
};

// About 5 MB: a generated bank, six times over.
Bytes LargeImage() {
    const Bytes bank = GenerateBank();
    Bytes bytes;
    for (int i = 0; i < 6; ++i)
        bytes.insert(bytes.end(), bank.begin(), bank.end());
    return bytes;
}

::testing::AssertionResult ErrorSays(const CDeviceLink& link, const std::string& words) {
    if (!link.LastError())
        return ::testing::AssertionFailure() << "no error text";
    if (link.LastError()->find(words) == std::string::npos)
        return ::testing::AssertionFailure() << "error text: " << *link.LastError();
    return ::testing::AssertionSuccess();
}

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
// JACK cycle (an xrun, which a slow sanitizer build can cause during a long send) fails a send
// with the text that says the output did not carry everything, as it must; such a run proves
// nothing about the transfer and is made again from the start, at most three times.
TEST_P(JackTransferTest, SendsArriveByteExact) {
    const ImageCase& c = GetParam();
    const Bytes image = c.image();
    if (image.empty())
        REAL_FIXTURES_MISSING();
    for (int attempt = 1;; ++attempt) {
        ConnectedJackLink connected(c.model);
        ASSERT_TRUE(connected.Connect());
        int sent = 0;
        while (sent < c.times && connected.real.link->Send(image))
            ++sent;
        if (sent == c.times) {
            EXPECT_TRUE(connected.Received(image, c.times));
            return;
        }
        const std::optional<std::string> error = connected.real.link->LastError();
        ASSERT_TRUE(error && *error == TEXT_OUTPUT_LOST)
            << "send " << sent << " failed: " << error.value_or("with no reason");
        ASSERT_LT(attempt, 3) << "three runs in a row met a late JACK cycle";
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
        // Event headers cost more than the bytes: 4,000 messages of 8 bytes.
        ImageCase{"TinyMessages", 0x03, 1,
                  [] {
                      return GenerateImage(0x03, {{0x0E, 8, 4000}}, 7);
                  }},
        // Messages of different lengths sharing cycles, some of them larger than RtMidi carries.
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

    EXPECT_FALSE(connected.real.link->Send(big));
    EXPECT_TRUE(ErrorSays(*connected.real.link, "larger than the JACK MIDI port carries"));
    ASSERT_TRUE(connected.real.link->Send(marker));
    EXPECT_TRUE(connected.Received(marker));
}

// Send returns once everything has left, so closing the port right after it loses nothing.
TEST(JackMidiBackendTest, ClosingRightAfterALargeSendLosesNothing) {
    const Bytes bank = GenerateBank();
    ConnectedJackLink connected;
    ASSERT_TRUE(connected.Connect());
    ASSERT_TRUE(connected.real.link->Send(bank));
    connected.real.link.reset();

    Bytes image = bank;
    const Bytes closing = BuildClosing(0x03);
    image.insert(image.end(), closing.begin(), closing.end());
    EXPECT_TRUE(connected.Received(image));
}

// The simulator that this test started: the child process running toneferry-sim.
pid_t SimulatorPid() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        pid_t parent = 0;
        if (stat >> pid >> comm >> state >> parent && parent == getpid() &&
            comm == "(toneferry-sim)") {
            return static_cast<pid_t>(std::stol(pid));
        }
    }
    return -1;
}

// Sends `image` while another thread calls `sabotage` once `after` bytes arrived at `sim`.
bool SendAndSabotageMidway(CDeviceLink& link, const SimulatorProcess& sim, const Bytes& image,
                           size_t after, const std::function<void()>& sabotage) {
    std::atomic<bool> done{false};
    std::thread saboteur([&] {
        while (!done && sim.RecordedSize() < after)
            std::this_thread::sleep_for(5ms);
        sabotage();
    });
    const bool sent = link.Send(image);
    done = true;
    saboteur.join();
    return sent;
}

TEST(JackDeviceGoneTest, DeviceKilledDuringALargeSendFailsIt) {
    ConnectedJackLink connected;
    ASSERT_TRUE(connected.Connect());
    const pid_t pid = SimulatorPid();
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(SendAndSabotageMidway(*connected.real.link, connected.sim, LargeImage(), 500'000,
                                       [&] { kill(pid, SIGKILL); }));
    EXPECT_TRUE(ErrorSays(*connected.real.link, "did not arrive whole"));
}

TEST(JackDeviceGoneTest, DeviceKilledBetweenSendsFailsEveryLaterSend) {
    ConnectedJackLink connected;
    ASSERT_TRUE(connected.Connect());
    const pid_t pid = SimulatorPid();
    ASSERT_GT(pid, 0);
    const Bytes preset = GenerateXlPreset();
    ASSERT_TRUE(connected.real.link->Send(preset));
    kill(pid, SIGKILL);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        const auto names = connected.real.backend->OutputPortNames();
        gone = std::none_of(names.begin(), names.end(), [](const std::string& n) {
            return n.find("AXE") != std::string::npos;
        });
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(gone);
    for (int next = 0; next < 3; ++next) {
        EXPECT_FALSE(connected.real.link->Send(preset)) << "send " << next;
        EXPECT_TRUE(ErrorSays(*connected.real.link, "is gone")) << "send " << next;
    }
}

// A JACK server of this test's own, so that killing it disturbs no other test.
class PrivateJackServer {
  public:
    explicit PrivateJackServer(std::string name) : m_name(std::move(name)) {
        m_started = Run("start") == 0;
        const char* previous = std::getenv("JACK_DEFAULT_SERVER");
        m_previous = previous ? previous : "";
        setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
    }
    ~PrivateJackServer() {
        setenv("JACK_DEFAULT_SERVER", m_previous.c_str(), 1);
        Run("stop");
    }
    bool Started() const { return m_started; }
    pid_t Pid() const {
        const char* dir = std::getenv("TMPDIR");
        std::ifstream file(std::string(dir ? dir : "/tmp") + "/toneferry-jackd-" + m_name + ".pid");
        pid_t pid = -1;
        file >> pid;
        return pid;
    }

  private:
    int Run(const char* action) const {
        const std::string command =
            std::string(TONEFERRY_JACK_SERVER_SCRIPT) + " " + action + " " + m_name;
        return std::system(command.c_str());
    }

    std::string m_name;
    std::string m_previous;
    bool m_started = false;
};

// A killed server leaves its entry in JACK's registry of servers, which has room for eight, until
// a server of the same name starts again: so the name is the same in every run of this build.
std::string PrivateServerName() {
    const char* shared = std::getenv("JACK_DEFAULT_SERVER");
    return std::string(shared ? shared : "toneferry") + "-killed";
}

TEST(JackServerGoneTest, ServerKilledDuringASendFailsItAndLaterSendsToo) {
    PrivateJackServer server(PrivateServerName());
    ASSERT_TRUE(server.Started());
    ConnectedJackLink connected;
    ASSERT_TRUE(connected.Connect());
    EXPECT_FALSE(SendAndSabotageMidway(*connected.real.link, connected.sim, LargeImage(), 500'000,
                                       [&] { kill(server.Pid(), SIGKILL); }));
    EXPECT_TRUE(ErrorSays(*connected.real.link, "did not arrive whole"));
    EXPECT_FALSE(connected.real.link->Send(GenerateXlPreset()));
    EXPECT_TRUE(ErrorSays(*connected.real.link, "The JACK server stopped"));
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
