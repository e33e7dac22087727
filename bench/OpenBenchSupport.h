#pragma once

// Shared pieces of the collection-open benchmarks: a document wired to a MIDI layer that accepts
// everything, preset images of a chosen size, timing of our open and of a standard tool run on
// the same data, and peak memory. Scratch folders, file writing and the stand-ins for MIDI, the
// prompts and the window come from the tests' support.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeMidiBackend.h"
#include "RecordingView.h"
#include "ScriptedPrompts.h"
#include "SyxImages.h"
#include "common/TimeZone.h"
#include "document/DocumentView.h"
#include "document/ToneferryDoc.h"
#include "link/DeviceLink.h"
#include "sysex/Sysex.h"

extern char** environ;

namespace bench {

// The program's document as the window would hold it, on an Axe-Fx II that has answered. The
// MIDI layer, the prompts and the window are the tests' in-memory stand-ins: the benchmarks
// time reading collections, not MIDI.
class BenchDocument {
  public:
    BenchDocument()
        : m_link(std::make_unique<FakeMidiBackend>(m_midi), m_prompts), m_doc(m_link, m_prompts) {
        ConnectFakeDevice(m_link, m_midi, MODEL_AXEFX_II);
        m_doc.SetView(&m_view);
    }
    // True when the collection opened and its first item was sent.
    bool OpenAndSendFirst(const std::string& path) {
        const size_t before = SuccessfulSends();
        return m_doc.OnOpenDocument(path) && SuccessfulSends() == before + 1;
    }
    CToneferryDoc& Doc() { return m_doc; }

  private:
    size_t SuccessfulSends() const {
        return static_cast<size_t>(std::count_if(m_view.reports.begin(), m_view.reports.end(),
                                                 [](const auto& report) { return !report.first; }));
    }

    FakeMidiBackend::State m_midi;
    ScriptedPrompts m_prompts;
    CDeviceLink m_link;
    CToneferryDoc m_doc;
    RecordingView m_view;
};

// A preset image for the Axe-Fx II of exactly `size` bytes (at least 32): the header message,
// data messages, and the closing message, all with valid checksums. `seed` varies the data
// the way real presets differ, leaving it about as compressible as theirs.
inline std::vector<uint8_t> MakePresetImage(size_t size, uint32_t seed) {
    std::vector<uint8_t> image;
    auto add = [&image](std::vector<uint8_t> message) {
        message.push_back(SysexChecksum(message.data(), message.size()));
        message.push_back(0xF7);
        image.insert(image.end(), message.begin(), message.end());
    };
    add({0xF0, 0x00, 0x01, 0x74, MODEL_AXEFX_II, 0x77, 0x7F, 0x00, 0x00, 0x20});
    constexpr size_t kFooter = 10;  // F0 00 01 74 03 79 xx xx cs F7
    constexpr size_t kFrame = 8;    // F0 00 01 74 03 78 ... cs F7
    uint32_t state = seed * 2654435761u + 7;
    while (image.size() + kFooter < size) {
        size_t room = size - kFooter - image.size();
        // Never leave a gap too small for one more message.
        size_t length = std::min<size_t>(room, 200);
        if (room - length != 0 && room - length < kFrame)
            length = room - kFrame;
        std::vector<uint8_t> message = {0xF0, 0x00, 0x01, 0x74, MODEL_AXEFX_II, 0x78};
        for (size_t i = kFrame; i < length; ++i) {
            state = state * 1103515245u + 12345u;
            // Mostly small parameter values, as in real presets.
            message.push_back(static_cast<uint8_t>((state >> 16) % ((state >> 28) ? 4 : 128)));
        }
        add(message);
    }
    add({0xF0, 0x00, 0x01, 0x74, MODEL_AXEFX_II, 0x79, 0x00, 0x00});
    return image;
}

using Clock = std::chrono::steady_clock;

inline double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs a program with its standard error thrown away and its standard output in `output` (or
// thrown away too when `output` is null). Its exit code, or -1 when it could not run.
inline int Run(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2] = {-1, -1};
    if (output && pipe(pipeEnds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        close(pipeEnds[1]);
        char buffer[4096];
        ssize_t got = 0;
        while (spawned == 0 && (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
            output->append(buffer, static_cast<size_t>(got));
        close(pipeEnds[0]);
    }
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One timed contender: a name and a run that returns its time in milliseconds, or a negative
// value when it did not do its work.
struct Contender {
    std::string name;
    std::function<double()> run;
    std::vector<double> times = {};
    bool failed = false;
};

// The wall-clock time of `work`, the way a contender reports it.
inline std::function<double()> WallClock(std::function<bool()> work) {
    return [work = std::move(work)] {
        const auto start = Clock::now();
        const bool ok = work();
        return ok ? Milliseconds(Clock::now() - start) : -1.0;
    };
}

// Warms every contender up once, then runs them in turn `rounds` times, so that caches and
// machine noise treat them alike.
inline void Race(std::vector<Contender>& contenders, int rounds) {
    for (Contender& c : contenders)
        c.failed = c.run() < 0;
    for (int round = 0; round < rounds; ++round) {
        for (Contender& c : contenders) {
            const double ms = c.run();
            c.failed = c.failed || ms < 0;
            c.times.push_back(ms);
        }
    }
}

// Prints every contender against the tool (the first one) and judges `judged` by the goal.
inline bool Report(const std::string& title, const std::vector<Contender>& contenders,
                   size_t judged, double goal) {
    printf("%s\n", title.c_str());
    const double tool = Median(contenders[0].times);
    bool met = true;
    for (size_t i = 0; i < contenders.size(); ++i) {
        const Contender& c = contenders[i];
        const double ms = Median(c.times);
        printf("  %-60s %8.2f ms", c.name.c_str(), ms);
        if (i > 0)
            printf("  %5.2fx", tool > 0 ? ms / tool : 0.0);
        if (i == judged) {
            met = !c.failed && !contenders[0].failed && ms <= goal * tool;
            printf("  goal <= %.1fx: %s", goal, met ? "met" : "NOT met");
        }
        if (c.failed)
            printf("  (FAILED: did not do its work)");
        printf("\n");
    }
    printf("  (medians of %zu rounds after one warm-up round)\n", contenders[0].times.size());
    return met;
}

// Path of this benchmark program, to time our open in a freshly started program.
inline std::string SelfPath() {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

// "--open PATH": a fresh program with its document idle opens PATH and prints how long the open
// and the first send took, in milliseconds; exit 0 when the first item was sent. Each
// benchmark's main() calls this first; it returns -1 when the arguments ask for something else.
inline int RunOpenMode(int argc, char** argv) {
    if (argc != 3 || strcmp(argv[1], "--open") != 0)
        return -1;
    SettleTimeZone();  // as the program does at start
    BenchDocument document;
    const auto start = Clock::now();
    const bool ok = document.OpenAndSendFirst(argv[2]);
    printf("%.3f\n", Milliseconds(Clock::now() - start));
    return ok ? 0 : 1;
}

// The two contenders that start this program afresh for each open: the open as the user of a
// just-started, idle program waits for it (timed inside), and the whole process, start-up
// included, as the tool is timed.
inline std::vector<Contender> FreshProgramContenders(const std::string& what,
                                                     const std::string& path) {
    const std::string self = SelfPath();
    return {
        {what + " in a fresh, idle program",
         [self, path] {
             std::string output;
             if (Run({self, "--open", path}, &output) != 0)
                 return -1.0;
             return atof(output.c_str());
         }},
        {what + ", whole fresh process", WallClock([self, path] {
             return Run({self, "--open", path}) == 0;
         })},
    };
}

// A value in kB from /proc/self/status ("VmRSS", "VmHWM"), or -1.
inline long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::stol(line.substr(length + 1));
    }
    return -1;
}

// Makes VmHWM start again from the current resident size; false where the kernel cannot.
inline bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

}  // namespace bench
