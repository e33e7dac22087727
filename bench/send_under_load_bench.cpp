// Sends under load: real presets and IRs sent one after another, a step apart, to the simulated
// device, while the machine is kept busy. A busy machine makes JACK cycles late (xruns); a send
// whose cycle was late is sent again once, and this counts what that gives:
//
//     TONEFERRY_TEST_JACK_REALTIME=no tests/integration/jack-server.sh start load
//     for core in 1 2; do timeout 150 sh -c 'while :; do :; done' & done
//     JACK_DEFAULT_SERVER=load TONEFERRY_MIDI_API=jack build/bench/send_under_load_bench [sends]
//     tests/integration/jack-server.sh stop load
//
// For every send it compares what the simulator received with the image as sent: a send
// reported as sent must have its whole image as the last thing that arrived, and for a send that
// was sent a second time it tells whether the first one had arrived whole anyway. Exit status 1
// when a damaged send was reported as sent.
#include <jack/jack.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RealFixtures.h"
#include "SimulatorProcess.h"
#include "UserPrompts.h"
#include "link/DeviceLink.h"
#include "link/MidiBackendFactory.h"
#include "sender/ImageCheck.h"
#include "sender/SyxSender.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct SilentPrompts : IUserPrompts {
    void MessageBox(const std::string& text, MessageKind) override {
        std::fprintf(stderr, "message box: %s\n", text.c_str());
    }
    int PopupSlotMenu(int) override { return 0; }
};

// A JACK client of the benchmark's own that notes when the server tells of each late cycle, to
// show how a damaged send stands to them.
class XrunWatch {
  public:
    bool Open() {
        m_client = jack_client_open("Load Bench Watch", JackNoStartServer, nullptr);
        if (!m_client)
            return false;
        jack_set_xrun_callback(m_client, &XrunWatch::OnXrun, this);
        return jack_activate(m_client) == 0;
    }
    ~XrunWatch() {
        if (m_client)
            jack_client_close(m_client);
    }
    // The times of the xruns told so far, relative to `from`, in milliseconds.
    std::string Since(std::chrono::steady_clock::time_point from) {
        std::lock_guard lock(m_mutex);
        std::string text;
        for (const auto& at : m_times) {
            const double ms = std::chrono::duration<double, std::milli>(at - from).count();
            if (ms > -2000 && ms < 5000)
                text += " " + std::to_string(static_cast<int>(ms)) + " ms";
        }
        return text.empty() ? " none" : text;
    }

  private:
    static int OnXrun(void* self) {
        auto* watch = static_cast<XrunWatch*>(self);
        std::lock_guard lock(watch->m_mutex);
        watch->m_times.push_back(std::chrono::steady_clock::now());
        return 0;
    }
    jack_client_t* m_client = nullptr;
    std::mutex m_mutex;
    std::vector<std::chrono::steady_clock::time_point> m_times;
};

bool EndsWith(const Bytes& all, const Bytes& tail) {
    return all.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(),
                      all.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

}  // namespace

int main(int argc, char** argv) {
    const int sends = argc > 1 ? std::atoi(argv[1]) : 200;
    const auto step = std::chrono::milliseconds(300);
    const char* const tails[] = {"one_amp.syx",
                                 "tone_match_preset.syx",
                                 "p002913_SAVAGE120II.syx",
                                 "p000286_CureSeventeenVibro.syx",
                                 "p000300_SAW21SomebodytoLove.syx",
                                 "p000446_VaiToLive.syx",
                                 "p001223_Decent12String.syx",
                                 "FreakIR.syx",
                                 "p002231_gtrbody_ultrares.syx"};
    std::vector<Bytes> files;
    for (const char* tail : tails) {
        Bytes bytes;
        if (!ReadWholeFile(real_fixtures::Path(tail), bytes)) {
            std::fprintf(stderr, "cannot read the real device file %s\n", tail);
            return 2;
        }
        files.push_back(std::move(bytes));
    }

    SimulatorProcess sim({.model = 0x03, .extraArguments = {"--quiet"}});
    if (!sim.Start()) {
        std::fprintf(stderr, "the simulator did not start: %s\n", sim.Error().c_str());
        return 2;
    }
    XrunWatch watch;
    if (!watch.Open())
        std::fprintf(stderr, "no JACK client to watch the late cycles\n");
    SilentPrompts prompts;
    CDeviceLink link(CreateMidiBackend(), prompts);
    if (!link.Connect()) {
        std::fprintf(stderr, "no connection to the simulator\n");
        return 2;
    }

    int sent = 0, resent = 0, resentFirstWhole = 0, resentThenSent = 0, failed = 0,
        failedFirstWhole = 0, damagedButSent = 0;
    for (int i = 0; i < sends; ++i) {
        const auto start = std::chrono::steady_clock::now();
        Bytes image = files[static_cast<size_t>(i) % files.size()];
        const size_t before = sim.RecordedSize();
        const unsigned long resendsBefore = link.LateCycleResends();
        const SendResult result = SendSyxImage(link, image, {CAB_BLOCK_1, IR_SCRATCHPAD});
        const bool ok = result.Ok();
        const bool wasResent = link.LateCycleResends() != resendsBefore;
        // `image` now begins with the image as sent (what followed its closing message is
        // kept but never sent); that is the last thing to arrive.
        const bool ir = ClassifySyxImage(image.data(), image.size()).kind == SYX_IR;
        image.resize(
            CheckSyxImage(image.data(), image.size(), ir ? FN_IR_END : FN_PRESET_END, true).length);
        // The simulator records on its own threads, which a busy machine holds up as well: what
        // has not arrived whole is given time before it counts as damaged.
        Bytes arrived;
        const auto sendEnd = std::chrono::steady_clock::now();
        const auto giveUp = sendEnd + std::chrono::seconds(20);
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            arrived = sim.RecordedBytesFrom(before);
        } while (!EndsWith(arrived, image) && std::chrono::steady_clock::now() < giveUp);
        const bool whole = EndsWith(arrived, image);
        const auto waited = std::chrono::steady_clock::now() - sendEnd;
        if (whole && waited > std::chrono::seconds(1))
            std::fprintf(stderr, "send %d arrived whole %.1f s after the send ended\n", i + 1,
                         std::chrono::duration<double>(waited).count());
        if (ok && !whole)
            std::fprintf(stderr,
                         "send %d reported as sent: %zu bytes arrived for %zu%s; late cycles told "
                         "(from the send's end):%s\n",
                         i + 1, arrived.size(), image.size(), wasResent ? ", sent twice" : "",
                         watch.Since(sendEnd).c_str());
        // Before the last attempt: the cab selection of an IR, then the first attempt.
        Bytes first;
        if (wasResent && arrived.size() >= image.size()) {
            first.assign(arrived.begin(),
                         arrived.end() - static_cast<std::ptrdiff_t>(image.size()));
            if (first.size() > image.size())
                first.erase(first.begin(), first.end() - static_cast<std::ptrdiff_t>(image.size()));
        }
        const bool firstWhole = wasResent && first == image;
        if (ok) {
            ++sent;
            damagedButSent += whole ? 0 : 1;
        } else {
            ++failed;
            failedFirstWhole += whole ? 1 : 0;
            std::fprintf(stderr, "send %d failed: %s\n", i + 1,
                         result.reason.empty() ? "(no reason)" : result.reason.c_str());
        }
        if (wasResent) {
            ++resent;
            resentFirstWhole += firstWhole ? 1 : 0;
            resentThenSent += ok ? 1 : 0;
        }
        std::this_thread::sleep_until(start + step);
    }

    std::printf(
        "| sends | sent a second time (first had arrived whole) | sent after the second "
        "send | failed (whole anyway) | reported as sent but damaged |\n");
    std::printf("|---|---|---|---|---|\n");
    std::printf("| %d | %d (%d) | %d | %d (%d) | %d |\n", sends, resent, resentFirstWhole,
                resentThenSent, failed, failedFirstWhole, damagedButSent);
    std::printf("sent %d of %d\n", sent, sends);
    return damagedButSent == 0 ? 0 : 1;
}
