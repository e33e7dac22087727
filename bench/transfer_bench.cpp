// Transfer benchmark: how long from CDeviceLink::Send until the last byte of an image is at the
// simulated device, against a bare RtMidi program that sends the same messages as fast as it can
// (one sendMessage per message, no pause) on the same bus in the same run.
//
// Needs a MIDI bus; on JACK, for instance:
//     tests/integration/jack-server.sh start bench
//     JACK_DEFAULT_SERVER=bench TONEFERRY_MIDI_API=jack build/bench/transfer_bench [pairs]
//     tests/integration/jack-server.sh stop bench
//
// JACK moves MIDI once per cycle (21.3 ms with the dummy backend's defaults), so when a send
// starts within the cycle decides most of its time. Each pair of runs (program, bare program, in
// alternating order) therefore starts at the same random point of a cycle, and the ratio is taken
// over the pairs. Every run is checked byte for byte at the simulator. Exit status 1 when a run
// lost bytes or the program is slower than 1.05 times the bare program.
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "GeneratedImages.h"
#include "RealFixtures.h"
#include "SimulatorProcess.h"
#include "UserPrompts.h"
#include "link/AxePort.h"
#include "link/DeviceLink.h"
#include "link/MidiBackendFactory.h"
#include "sysex/Sysex.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr double GOAL = 1.05;

struct SilentPrompts : IUserPrompts {
    void MessageBox(const std::string& text, MessageKind) override {
        std::fprintf(stderr, "message box: %s\n", text.c_str());
    }
    int PopupSlotMenu(int) override { return 0; }
};

// A JACK client of the benchmark's own that notes when each cycle starts, so that runs can be
// started at a chosen point of a cycle.
class CycleClock {
  public:
    bool Open() {
        m_client = jack_client_open("Transfer Bench Clock", JackNoStartServer, nullptr);
        if (!m_client)
            return false;
        jack_set_process_callback(m_client, &CycleClock::Process, this);
        return jack_activate(m_client) == 0;
    }
    ~CycleClock() {
        if (m_client)
            jack_client_close(m_client);
    }

    jack_time_t PeriodUsecs() const { return m_period.load(); }

    // Sleeps until `offset` microseconds after the start of a cycle that has not begun yet.
    void WaitForCyclePoint(jack_time_t offset) {
        const uint64_t seen = m_cycles.load();
        while (m_cycles.load() == seen)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const jack_time_t target = m_cycleStart.load() + offset;
        for (;;) {
            const jack_time_t now = jack_get_time();
            if (now >= target)
                return;
            if (target - now > 400)
                std::this_thread::sleep_for(std::chrono::microseconds(target - now - 300));
            else
                std::this_thread::yield();
        }
    }

  private:
    static int Process(jack_nframes_t, void* arg) {
        auto* self = static_cast<CycleClock*>(arg);
        jack_nframes_t frames;
        jack_time_t start, next;
        float period;
        if (jack_get_cycle_times(self->m_client, &frames, &start, &next, &period) == 0) {
            self->m_cycleStart = start;
            self->m_period = next - start;
        }
        self->m_cycles.fetch_add(1);
        return 0;
    }

    jack_client_t* m_client = nullptr;
    std::atomic<uint64_t> m_cycles{0};
    std::atomic<jack_time_t> m_cycleStart{0};
    std::atomic<jack_time_t> m_period{0};
};

// Times when the simulator's record reaches a size, polling from a thread of its own so that the
// moment is seen even while the sender is still busy.
class ArrivalWatch {
  public:
    explicit ArrivalWatch(const SimulatorProcess& sim, size_t size)
        : m_thread([this, &sim, size] {
              while (!m_stop.load()) {
                  if (sim.RecordedSize() >= size) {
                      m_arrived = Clock::now();
                      m_done = true;
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::microseconds(20));
              }
          }) {}
    ~ArrivalWatch() {
        m_stop = true;
        m_thread.join();
    }
    // The arrival time, or nullopt after `timeout`.
    std::optional<Clock::time_point> Wait(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!m_done.load() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (!m_done.load())
            return std::nullopt;
        return m_arrived;
    }

  private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    Clock::time_point m_arrived;
    std::thread m_thread;
};

struct Run {
    double ms = 0;
    bool exact = false;
};

struct Figures {
    std::vector<double> program, bare, programReturn;
    int lostProgram = 0, lostBare = 0;
};

double Mean(const std::vector<double>& v) {
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size();
}
double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

class Bench {
  public:
    Bench(SimulatorProcess& sim, CDeviceLink& link, RtMidiOut& bare)
        : m_sim(sim), m_link(link), m_bare(bare) {}

    // One send of `image`; `send` returns when the sender considers it done.
    template <typename Send>
    Run Time(const Bytes& image, Send send, double* returned = nullptr) {
        const size_t before = m_sim.RecordedSize();
        Run run;
        {
            ArrivalWatch watch(m_sim, before + image.size());
            const auto start = Clock::now();
            const bool ok = send();
            if (returned)
                *returned = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const auto arrived = watch.Wait(std::chrono::seconds(10));
            if (!ok || !arrived)
                return run;
            run.ms = std::chrono::duration<double, std::milli>(*arrived - start).count();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // anything extra shows now
        const Bytes record = m_sim.RecordedBytes();
        run.exact = record.size() == before + image.size() &&
                    std::equal(image.begin(), image.end(), record.begin() + before);
        return run;
    }

    Run Program(const Bytes& image, double* returned) {
        return Time(
            image, [&] { return m_link.Send(image).ok; }, returned);
    }

    Run Bare(const Bytes& image) {
        return Time(image, [&] {
            for (const auto& [offset, length] : SplitSysexMessages(image.data(), image.size()))
                m_bare.sendMessage(image.data() + offset, length);
            return true;
        });
    }

  private:
    SimulatorProcess& m_sim;
    CDeviceLink& m_link;
    RtMidiOut& m_bare;
};

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    if (!std::getenv("TONEFERRY_MIDI_API")) {
        std::fprintf(stderr,
                     "Set TONEFERRY_MIDI_API=jack and JACK_DEFAULT_SERVER (see the top of %s).\n",
                     __FILE__);
        return 2;
    }

    SimulatorProcess sim({.model = 0x06, .extraArguments = {"--quiet"}});
    if (!sim.Start()) {
        std::fprintf(stderr, "simulator: %s\n", sim.Error().c_str());
        return 2;
    }
    CycleClock clock;
    if (!clock.Open()) {
        std::fprintf(stderr, "cannot open a JACK client: is the JACK server running?\n");
        return 2;
    }
    SilentPrompts prompts;
    CDeviceLink link(CreateMidiBackend(), prompts);
    if (!link.Connect()) {
        std::fprintf(stderr, "the link did not connect to the simulator\n");
        return 2;
    }
    RtMidiOut bare(RtMidi::getCompiledApiByName(std::getenv("TONEFERRY_MIDI_API")), "Bare Output");
    std::vector<std::string> barePorts;
    for (unsigned i = 0; i < bare.getPortCount(); ++i)
        barePorts.push_back(bare.getPortName(i));
    if (const int port = FindAxePort(barePorts); port >= 0)
        bare.openPort(static_cast<unsigned>(port), "Bare Output");
    if (!bare.isPortOpen()) {
        std::fprintf(stderr, "the bare program found no AXE port\n");
        return 2;
    }

    struct Image {
        const char* name;
        Bytes bytes;
    };
    std::vector<Image> images{{"XL preset p002547_PRSCleanwSauce",
                               ReadBytes(real_fixtures::Path("p002547_PRSCleanwSauce.syx"))},
                              {"IR FreakIR", ReadBytes(real_fixtures::Path("FreakIR.syx"))}};
    if (images[0].bytes.empty() || images[1].bytes.empty()) {
        std::printf("Real fixtures not found under %s: using generated images of the same shape.\n",
                    real_fixtures::kFolder);
        images = {{"generated XL preset", GenerateXlPreset()}, {"generated IR", GenerateIr()}};
    }

    std::printf(
        "JACK period %.1f ms; %d pairs per image, each pair from the same point of a "
        "cycle.\n\n",
        clock.PeriodUsecs() / 1000.0, pairs);
    std::printf("%-40s %8s %8s %8s | %8s %8s %8s | %7s %7s | %s\n", "image (bytes)", "mean",
                "median", "p90", "bare", "median", "p90", "ratio", "median", "Send returns");

    Bench bench(sim, link, bare);
    std::mt19937 random(12345);
    bool ok = true;
    for (const Image& image : images) {
        Figures f;
        std::uniform_int_distribution<jack_time_t> offset(
            0, std::max<jack_time_t>(1, clock.PeriodUsecs() - 1));
        for (int i = 0; i < pairs; ++i) {
            const jack_time_t at = offset(random);
            double returned = 0;
            for (int turn = 0; turn < 2; ++turn) {
                const bool programTurn = (turn == 0) == (i % 2 == 0);
                clock.WaitForCyclePoint(at);
                const Run run =
                    programTurn ? bench.Program(image.bytes, &returned) : bench.Bare(image.bytes);
                (programTurn ? f.program : f.bare).push_back(run.ms);
                if (programTurn)
                    f.programReturn.push_back(returned);
                if (!run.exact)
                    ++(programTurn ? f.lostProgram : f.lostBare);
            }
        }
        const double ratio = Mean(f.program) / Mean(f.bare);
        const double medianRatio = Percentile(f.program, 0.5) / Percentile(f.bare, 0.5);
        const std::string label =
            std::string(image.name) + " (" + std::to_string(image.bytes.size()) + ")";
        std::printf("%-40s %8.2f %8.2f %8.2f | %8.2f %8.2f %8.2f | %7.3f %7.3f | %.2f ms\n",
                    label.c_str(), Mean(f.program), Percentile(f.program, 0.5),
                    Percentile(f.program, 0.9), Mean(f.bare), Percentile(f.bare, 0.5),
                    Percentile(f.bare, 0.9), ratio, medianRatio, Mean(f.programReturn));
        if (f.lostProgram || f.lostBare) {
            std::printf("  runs not byte-exact: program %d, bare %d\n", f.lostProgram, f.lostBare);
            ok = false;
        }
        if (ratio > GOAL) {
            std::printf("  goal missed: ratio %.3f > %.2f\n", ratio, GOAL);
            ok = false;
        }
    }
    std::printf(
        "\nTimes in ms from the start of the send until the last byte is recorded by the "
        "simulator;\nratio = program mean / bare mean (goal <= %.2f).\n",
        GOAL);
    return ok ? 0 : 1;
}
