// Start to sound: how long from starting `toneferry PRESET.syx` until the preset is at the
// simulated device, against a bare RtMidi program that does only the handshake and the send
// (bare_start_to_sound), both as fresh processes on the same bus in the same run.
//
// Needs a MIDI bus; on JACK, for instance:
//     tests/integration/jack-server.sh start bench
//     JACK_DEFAULT_SERVER=bench TONEFERRY_MIDI_API=jack build/bench/start_to_sound_bench [rounds]
//     tests/integration/jack-server.sh stop bench
//
// The program runs with QT_QPA_PLATFORM=offscreen so that no display is needed. Exit status 1
// when a run did not deliver the preset or the median ratio is above 1.5.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GeneratedImages.h"
#include "RealFixtures.h"
#include "SimulatorProcess.h"
#include "sysex/Sysex.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
constexpr double GOAL = 1.5;

pid_t Spawn(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Milliseconds from the start of `arguments` until the simulator holds `size` more bytes; the
// process is then left to end by itself (the program closes a second after its send).
std::optional<double> Time(SimulatorProcess& sim, const std::vector<std::string>& arguments,
                           size_t size) {
    const size_t target = sim.RecordedSize() + size;
    const auto start = Clock::now();
    const pid_t pid = Spawn(arguments);
    if (pid < 0)
        return std::nullopt;
    std::optional<double> ms;
    while (Clock::now() - start < std::chrono::seconds(10)) {
        if (sim.RecordedSize() >= target) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return ms;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    if (!std::getenv("TONEFERRY_MIDI_API")) {
        std::fprintf(stderr, "Set TONEFERRY_MIDI_API and JACK_DEFAULT_SERVER (see %s).\n",
                     __FILE__);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // TONEFERRY_BENCH_SIM_ARGS: more arguments for the simulator, split at spaces (the USB test
    // bed passes "--rawmidi NODE").
    std::vector<std::string> simArguments{"--quiet"};
    if (const char* more = std::getenv("TONEFERRY_BENCH_SIM_ARGS")) {
        std::istringstream words(more);
        for (std::string word; words >> word;)
            simArguments.push_back(word);
    }
    SimulatorProcess sim({.model = 0x03, .extraArguments = simArguments});
    if (!sim.Start()) {
        std::fprintf(stderr, "simulator: %s\n", sim.Error().c_str());
        return 2;
    }

    // An Axe-Fx II preset: the real one when the fixtures are there, else one of the same shape.
    Bytes preset = ReadBytes(real_fixtures::Path("one_amp.syx"));
    if (preset.empty())
        preset = GenerateImage(0x03, {{0x77, 12, 1}, {0x78, 202, 31}, {0x79, 11, 1}}, 7);
    char folder[] = "/tmp/toneferry-start-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 2;
    const std::string presetPath = std::string(folder) + "/preset.syx";
    const std::string barePath = std::string(folder) + "/edit-buffer.syx";
    Bytes aimed = preset;
    aimed[6] = 0x7F;
    aimed[7] = 0x00;
    aimed[10] = SysexChecksum(aimed.data(), 10);
    std::ofstream(presetPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(preset.data()), static_cast<long>(preset.size()));
    std::ofstream(barePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(aimed.data()), static_cast<long>(aimed.size()));

    const size_t expected = 8 + 8 + preset.size();  // WHO_AM_I, follow-up, preset
    std::vector<double> program, bare;
    bool delivered = true;
    for (int i = 0; i < rounds; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool programTurn = (turn == 0) == (i % 2 == 0);
            const auto ms = programTurn ? Time(sim, {TONEFERRY_EXECUTABLE, presetPath}, expected)
                                        : Time(sim, {BARE_EXECUTABLE, barePath}, expected);
            if (!ms) {
                delivered = false;
                continue;
            }
            (programTurn ? program : bare).push_back(*ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the closing message
    }
    std::remove(presetPath.c_str());
    std::remove(barePath.c_str());
    rmdir(folder);

    const double ratio = Median(program) / Median(bare);
    std::printf("Start to sound, %zu-byte preset, %d rounds (medians)\n", preset.size(), rounds);
    std::printf("  bare RtMidi program: handshake and send     %8.1f ms\n", Median(bare));
    std::printf(
        "  toneferry PRESET.syx                        %8.1f ms   %.2fx  goal <= %.1fx: %s\n",
        Median(program), ratio, GOAL, ratio <= GOAL ? "met" : "NOT met");
    if (!delivered)
        std::printf("  some runs did not deliver the preset\n");
    return delivered && ratio <= GOAL ? 0 : 1;
}
