#pragma once

// What the fault tests do to the world around the link: stop or kill the simulator, wait for its
// ports to go, run and kill a JACK server of their own.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GeneratedImages.h"
#include "SimulatorProcess.h"
#include "link/DeviceLink.h"
#include "link/MidiBackend.h"

// The child process running toneferry-sim that this test started (the only one at the time).
inline pid_t SimulatorPid() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        pid_t parent = 0;
        if (stat >> pid >> comm >> state >> parent && parent == getpid() &&
            comm == "(toneferry-sim)")
            return static_cast<pid_t>(std::stol(pid));
    }
    return -1;
}

// Waits until the process is in `state` (the third field of /proc/PID/stat: 'T' once stopped).
inline bool WaitForProcessState(pid_t pid, char state) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + SIMULATOR_WAIT;
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string number, comm;
        char now = 0;
        if (stat >> number >> comm >> now && now == state)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
}

// Waits until no "AXE" port is listed any more, in either direction, as the program would see
// them. The server drops a killed unit's ports one client at a time: an output port of the dead
// unit still listed would be the first "AXE" port of the next one, and the program would wait
// there in vain for an answer.
inline bool WaitUntilAxePortsGone(IMidiBackend& backend) {
    using namespace std::chrono_literals;
    auto anyAxe = [](const std::vector<std::string>& names) {
        return std::any_of(names.begin(), names.end(),
                           [](const std::string& n) { return n.find("AXE") != std::string::npos; });
    };
    const auto deadline = std::chrono::steady_clock::now() + SIMULATOR_WAIT;
    for (;;) {
        if (!anyAxe(backend.OutputPortNames()) && !anyAxe(backend.InputPortNames()))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

// About 5 MB: a generated bank, six times over.
inline std::vector<uint8_t> LargeImage() {
    const std::vector<uint8_t> bank = GenerateBank();
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 6; ++i)
        bytes.insert(bytes.end(), bank.begin(), bank.end());
    return bytes;
}

// Sends `image` while another thread calls `sabotage` once `after` bytes arrived at `sim`.
inline LinkResult SendAndSabotageMidway(CDeviceLink& link, const SimulatorProcess& sim,
                                        const std::vector<uint8_t>& image, size_t after,
                                        const std::function<void()>& sabotage) {
    using namespace std::chrono_literals;
    std::atomic<bool> done{false};
    std::thread saboteur([&] {
        while (!done && sim.RecordedSize() < after)
            std::this_thread::sleep_for(5ms);
        sabotage();
    });
    const LinkResult sent = link.Send(image);
    done = true;
    saboteur.join();
    return sent;
}

// Whether the reason a send failed with holds `words`.
inline ::testing::AssertionResult ErrorSays(const std::string& reason, const std::string& words) {
    if (reason.empty())
        return ::testing::AssertionFailure() << "no error text";
    if (reason.find(words) == std::string::npos)
        return ::testing::AssertionFailure() << "error text: " << reason;
    return ::testing::AssertionSuccess();
}

#ifdef TONEFERRY_JACK_SERVER_SCRIPT
// A JACK server of the test's own, so that killing it disturbs no other test. A killed server
// keeps its entry in JACK's registry of eight servers until one of the same name starts again,
// so its name is the same in every run of a build.
class PrivateJackServer {
  public:
    PrivateJackServer() : m_name(SharedName() + "-killed") {
        m_started = Run("start") == 0;
        if (const char* previous = std::getenv("JACK_DEFAULT_SERVER"))
            m_previous = previous;
        setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
    }
    ~PrivateJackServer() {
        if (m_previous)
            setenv("JACK_DEFAULT_SERVER", m_previous->c_str(), 1);
        else
            unsetenv("JACK_DEFAULT_SERVER");
        Run("stop");
    }
    PrivateJackServer(const PrivateJackServer&) = delete;
    PrivateJackServer& operator=(const PrivateJackServer&) = delete;

    bool Started() const { return m_started; }
    pid_t Pid() const {
        const char* dir = std::getenv("TMPDIR");
        std::ifstream file(std::string(dir ? dir : "/tmp") + "/toneferry-jackd-" + m_name + ".pid");
        pid_t pid = -1;
        file >> pid;
        return pid;
    }

  private:
    static std::string SharedName() {
        const char* shared = std::getenv("JACK_DEFAULT_SERVER");
        return shared ? shared : "toneferry";
    }
    int Run(const char* action) const {
        const std::string command =
            std::string(TONEFERRY_JACK_SERVER_SCRIPT) + " " + action + " " + m_name;
        return std::system(command.c_str());
    }

    std::string m_name;
    std::optional<std::string> m_previous;  // the server named before, if any
    bool m_started = false;
};
#endif
