// Start to sound: how long from starting `toneferry PRESET.syx` until the preset is at the
// simulated device, against a bare RtMidi program that does only the handshake and the send
// (bare_start_to_sound), both as fresh processes on the same bus in the same run.
//
// Needs a MIDI bus; on JACK, for instance:
//     tests/integration/jack-server.sh start bench
//     JACK_DEFAULT_SERVER=bench TONEFERRY_MIDI_API=jack build/bench/start_to_sound_bench [rounds]
//     tests/integration/jack-server.sh stop bench
//
// The program runs with QT_QPA_PLATFORM=offscreen so that no display is needed. Each of the two
// runs once first, untimed, so that neither pays for reading its libraries from disk. Besides the
// time until the preset is there, the time until the WHO_AM_I is there tells how much of it is
// the start of the process. Exit status 1 when a run did not deliver the preset or the median
// ratio is above 1.5.
//
// In the USB test bed's guest (tests/usb/bench-in-guest.sh) TONEFERRY_BENCH_DEVICE_RAWMIDI gives
// the bare program the card's rawmidi node for its output (see bare_start_to_sound.cpp).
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

// How long a run may take to deliver the preset: 10 s, or TONEFERRY_BENCH_RUN_LIMIT seconds (the
// USB test bed's guest, where a Qt program takes several seconds to start, gives it more).
std::chrono::seconds RunLimit() {
    static const std::chrono::seconds limit = [] {
        const char* text = std::getenv("TONEFERRY_BENCH_RUN_LIMIT");
        const int seconds = text ? std::atoi(text) : 0;
        return std::chrono::seconds(seconds > 0 ? seconds : 10);
    }();
    return limit;
}

// One run: milliseconds until the WHO_AM_I was at the device and until all of it was; none when
// it did not come within RunLimit().
struct Run {
    std::optional<double> whoAmI;
    std::optional<double> sound;
};

// Times a run of `arguments` until the simulator holds `size` more bytes, the first eight of them
// the WHO_AM_I; the process is then left to end by itself (the program closes a second after its
// send).
Run Time(SimulatorProcess& sim, const std::vector<std::string>& arguments, size_t size) {
    const size_t before = sim.RecordedSize();
    const auto start = Clock::now();
    const pid_t pid = Spawn(arguments);
    if (pid < 0)
        return {};
    Run run;
    auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start); };
    while (Clock::now() - start < RunLimit()) {
        const size_t recorded = sim.RecordedSize();
        if (!run.whoAmI && recorded >= before + 8)
            run.whoAmI = since().count();
        if (recorded >= before + size) {
            run.sound = since().count();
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
    return run;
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
    const std::vector<std::string> programRun{TONEFERRY_EXECUTABLE, presetPath};
    const std::vector<std::string> bareRun{BARE_EXECUTABLE, barePath};
    // Untimed: their libraries are read from disk once.
    Time(sim, programRun, expected);
    Time(sim, bareRun, expected);
    struct Side {
        std::vector<double> whoAmI, sound;
        int late = 0;  // runs that did not deliver within RunLimit()
    } program, bare;
    for (int i = 0; i < rounds; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool programTurn = (turn == 0) == (i % 2 == 0);
            Side& side = programTurn ? program : bare;
            const Run run = Time(sim, programTurn ? programRun : bareRun, expected);
            if (run.whoAmI)
                side.whoAmI.push_back(*run.whoAmI);
            if (run.sound)
                side.sound.push_back(*run.sound);
            else
                ++side.late;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the closing message
    }
    std::remove(presetPath.c_str());
    std::remove(barePath.c_str());
    rmdir(folder);

    const double ratio = Median(program.sound) / Median(bare.sound);
    std::printf(
        "Start to sound, %zu-byte preset, %d rounds (medians; WHO_AM_I: until it was at "
        "the device)\n",
        preset.size(), rounds);
    std::printf("  bare program: handshake and send            %8.1f ms   (WHO_AM_I %.1f ms)\n",
                Median(bare.sound), Median(bare.whoAmI));
    std::printf(
        "  toneferry PRESET.syx                        %8.1f ms   (WHO_AM_I %.1f ms)   "
        "%.2fx  goal <= %.1fx: %s\n",
        Median(program.sound), Median(program.whoAmI), ratio, GOAL,
        ratio <= GOAL ? "met" : "NOT met");
    const bool delivered = program.late == 0 && bare.late == 0;
    if (!delivered)
        std::printf(
            "  runs that did not deliver the whole preset within %lld s: toneferry %d of "
            "%d, bare program %d of %d\n",
            static_cast<long long>(RunLimit().count()), program.late, rounds, bare.late, rounds);
    return delivered && ratio <= GOAL ? 0 : 1;
}
