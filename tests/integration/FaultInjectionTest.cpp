// Faults from outside while the program talks to the simulated device: the device killed during
// a large send or between two sends, the JACK server killed during a send, a unit that talks but
// never answers, a file that changes between listing and sending. Every time the send returns false
// with a text that says why, nothing hangs and nothing failed passes for a success.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "GeneratedImages.h"
#include "MidiTestSupport.h"
#include "SimulatorProcess.h"
#include "SyxImages.h"
#include "sender/SyxSender.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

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

// Waits until the device's output port is gone from the list, as the program would see it.
bool WaitUntilPortGone(RtMidiBackend& backend) {
    for (int i = 0; i < 500; ++i) {
        const auto names = backend.OutputPortNames();
        if (std::none_of(names.begin(), names.end(),
                         [](const std::string& n) { return n.find("AXE") != std::string::npos; }))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// About 5 MB: a generated bank, six times over.
Bytes LargeImage() {
    const Bytes bank = GenerateBank();
    Bytes bytes;
    for (int i = 0; i < 6; ++i)
        bytes.insert(bytes.end(), bank.begin(), bank.end());
    return bytes;
}

class FaultInjectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start()) << sim.Error();
        ASSERT_TRUE(real.link->Connect());
        pid = SimulatorPid();
        ASSERT_GT(pid, 0);
    }
    // Sends `image` while another thread sends `signal` to the simulator once `after` bytes
    // arrived there.
    bool SendAndSignalMidway(const Bytes& image, int signal, size_t after) {
        std::atomic<bool> done{false};
        std::thread saboteur([&] {
            while (!done && sim.RecordedSize() < after)
                std::this_thread::sleep_for(5ms);
            kill(pid, signal);
        });
        const bool sent = real.link->Send(image);
        done = true;
        saboteur.join();
        return sent;
    }

    SimulatorProcess sim;
    RealLink real;
    pid_t pid = -1;
};

TEST_F(FaultInjectionTest, DeviceKilledDuringALargeSendFailsIt) {
    const Bytes image = LargeImage();
    EXPECT_FALSE(SendAndSignalMidway(image, SIGKILL, 500'000));
    ASSERT_TRUE(real.link->LastError().has_value());
    EXPECT_NE(real.link->LastError()->find("did not arrive whole"), std::string::npos)
        << *real.link->LastError();
}

TEST_F(FaultInjectionTest, DeviceKilledBetweenSendsFailsEveryLaterSend) {
    const Bytes preset = GenerateXlPreset();
    ASSERT_TRUE(real.link->Send(preset));
    kill(pid, SIGKILL);
    ASSERT_TRUE(WaitUntilPortGone(*real.backend));
    for (int next = 0; next < 3; ++next) {
        EXPECT_FALSE(real.link->Send(preset)) << "send " << next;
        ASSERT_TRUE(real.link->LastError().has_value());
        EXPECT_NE(real.link->LastError()->find("is gone"), std::string::npos)
            << *real.link->LastError();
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

TEST(JackServerFaultTest, ServerKilledDuringASendFailsIt) {
    // A killed server keeps its entry in JACK's registry of eight servers until one of the same
    // name starts again, so every run of this build uses the same name.
    const char* shared = std::getenv("JACK_DEFAULT_SERVER");
    PrivateJackServer server(std::string(shared ? shared : "toneferry") + "-killed");
    ASSERT_TRUE(server.Started());
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    RealLink real;
    ASSERT_TRUE(real.link->Connect());

    const Bytes image = LargeImage();
    std::atomic<bool> done{false};
    std::thread saboteur([&] {
        while (!done && sim.RecordedSize() < 500'000)
            std::this_thread::sleep_for(5ms);
        kill(server.Pid(), SIGKILL);
    });
    EXPECT_FALSE(real.link->Send(image));
    done = true;
    saboteur.join();
    ASSERT_TRUE(real.link->LastError().has_value());
    EXPECT_NE(real.link->LastError()->find("did not arrive whole"), std::string::npos)
        << *real.link->LastError();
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
    const size_t before = sim.RecordedSize();
    for (const std::string& path : {deleted, fifo})
        EXPECT_FALSE(SendSyxFile(*real.link, path, 0, nullptr)) << path;
    std::this_thread::sleep_for(200ms);  // anything sent would show up now
    EXPECT_EQ(sim.RecordedSize(), before);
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
    RealLink real;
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
