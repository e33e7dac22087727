#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Runs toneferry-sim, the simulated Axe-Fx II, as a child process for tests and benchmarks:
//
//     SimulatorProcess sim({.model = 0x06});
//     ASSERT_TRUE(sim.Start()) << sim.Error();       // returns once the ports are open
//     ... connect a CDeviceLink and send ...
//     ASSERT_TRUE(sim.WaitForMessages(3));           // or WaitForRecordedSize(bytes)
//     auto messages = sim.RecordedMessages();        // every message received, in order
//
// The simulator inherits the environment, so JACK_DEFAULT_SERVER and TONEFERRY_MIDI_API choose
// the bus as they do for the program. Only one simulator should run per MIDI bus at a time: the
// program takes the first port whose name contains "AXE". Files live in a private temporary
// folder that is removed with the object.
// How long a test waits for the simulator, to start or for something to arrive, before it fails.
// The event ends every wait at once; this is the margin for a busy 2-core machine (other builds,
// a JACK server without real-time priority), where a send takes many times as long as on an idle
// one.
inline constexpr std::chrono::milliseconds SIMULATOR_WAIT{60'000};

class SimulatorProcess {
  public:
    struct Options {
        uint8_t model = 0x03;                       // model byte of the WHO_AM_I answer
        std::chrono::milliseconds answerDelay{0};   // answer this late
        bool neverAnswer = false;                   // never answer WHO_AM_I
        int unrelatedBeforeAnswer = 0;              // unrelated SysEx messages before the answer
        std::string name = "AXE-FX II Sim";         // client name; "AXE" makes it the device
        std::vector<std::string> extraArguments{};  // passed to toneferry-sim as they are
    };

    SimulatorProcess();
    explicit SimulatorProcess(Options options);
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Starts the simulator and waits until its ports are open. False, with Error() set, when it
    // could not start (no MIDI bus, say) or was not ready in time.
    bool Start(std::chrono::milliseconds timeout = SIMULATOR_WAIT);
    // Asks the simulator to end (SIGTERM) and waits for it; the record is complete afterwards.
    // True when it ended cleanly. Does nothing when it is not running.
    bool Stop();
    bool IsRunning() const { return m_pid > 0; }

    // Everything received so far, byte for byte, and the same cut into F0...F7 messages.
    std::vector<uint8_t> RecordedBytes() const;
    // What was received from byte `offset` on (empty when no more than that arrived).
    std::vector<uint8_t> RecordedBytesFrom(size_t offset) const;
    std::vector<std::vector<uint8_t>> RecordedMessages() const;
    size_t RecordedSize() const;

    // Wait until at least this much has been recorded; false on time-out.
    bool WaitForRecordedSize(size_t bytes,
                             std::chrono::milliseconds timeout = SIMULATOR_WAIT) const;
    bool WaitForMessages(size_t count, std::chrono::milliseconds timeout = SIMULATOR_WAIT) const;

    // The simulator's report: "ready" and one line per received message.
    std::string Output() const;
    // Why Start or Stop failed, with the simulator's error output.
    const std::string& Error() const { return m_error; }
    const std::string& RecordPath() const { return m_recordPath; }

    // The toneferry-sim that this build made.
    static std::string Executable();

  private:
    std::string ErrorOutput() const;
    bool HasExited(int* status);

    Options m_options;
    std::string m_dir;
    std::string m_recordPath;
    std::string m_outputPath;
    std::string m_errorPath;
    pid_t m_pid = -1;
    std::string m_error;
};
