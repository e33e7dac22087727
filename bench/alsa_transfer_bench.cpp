// Transfer over ALSA: how long from CDeviceLink::Send until the last byte of an image is at the
// simulated device, against a bare RtMidi program that sends the same messages as fast as it can
// (one sendMessage per message, no pause), alternately, in the same run. Meant for the USB test
// bed's guest (tests/usb/bench-in-guest.sh runs it), where the device is a USB MIDI gadget and
// TONEFERRY_BENCH_SIM_ARGS gives the simulator "--rawmidi NODE".
//
// The bare program does not pace itself: whatever the kernel's bridge drops is counted as lost
// and its run left out of its median. Exit status 1 when a run of the program lost bytes.
//
// A second reference loses nothing: a program that writes the image to the card's rawmidi node
// itself (TONEFERRY_BENCH_DEVICE_RAWMIDI, e.g. hw:1,0,0), where a write waits for room in the
// driver's buffer, then drains it. The node is busy while a sequencer port sends to it, so these
// runs come after the alternating pairs, once the program's link and the bare port are closed.
#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RealFixtures.h"
#include "SimulatorProcess.h"
#include "UserPrompts.h"
#include "link/AxePort.h"
#include "link/DeviceLink.h"
#include "link/MidiBackendFactory.h"
#include "sender/SyxSender.h"
#include "sysex/Sysex.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

struct SilentPrompts : IUserPrompts {
    void MessageBox(const std::string& text, MessageKind) override {
        std::fprintf(stderr, "message box: %s\n", text.c_str());
    }
    int PopupSlotMenu(int) override { return 0; }
};

// Milliseconds from the call of `send` until the simulator holds `size` more bytes; none when
// they do not all come within five seconds.
template <typename Send>
std::optional<double> Time(SimulatorProcess& sim, size_t size, Send send) {
    const size_t target = sim.RecordedSize() + size;
    const auto start = Clock::now();
    if (!send())
        return std::nullopt;
    while (Clock::now() - start < std::chrono::seconds(5)) {
        if (sim.RecordedSize() >= target)
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::nullopt;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The card's rawmidi output, opened for blocking writes.
class RawmidiOutput {
  public:
    explicit RawmidiOutput(const std::string& name) {
        if (snd_rawmidi_open(nullptr, &m_output, name.c_str(), 0) < 0)
            m_output = nullptr;
    }
    ~RawmidiOutput() {
        if (m_output)
            snd_rawmidi_close(m_output);
    }
    RawmidiOutput(const RawmidiOutput&) = delete;
    RawmidiOutput& operator=(const RawmidiOutput&) = delete;
    bool IsOpen() const { return m_output != nullptr; }
    // Writes every byte, waiting for room, then waits until the driver has sent them.
    bool Write(const Bytes& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t written =
                snd_rawmidi_write(m_output, bytes.data() + done, bytes.size() - done);
            if (written < 0)
                return false;
            done += static_cast<size_t>(written);
        }
        return snd_rawmidi_drain(m_output) == 0;
    }

  private:
    snd_rawmidi_t* m_output = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::vector<std::string> simArguments{"--quiet"};
    if (const char* more = std::getenv("TONEFERRY_BENCH_SIM_ARGS")) {
        std::istringstream words(more);
        for (std::string word; words >> word;)
            simArguments.push_back(word);
    }
    SimulatorProcess sim({.model = 0x06, .extraArguments = simArguments});
    if (!sim.Start()) {
        std::fprintf(stderr, "simulator: %s\n", sim.Error().c_str());
        return 2;
    }
    SilentPrompts prompts;
    CDeviceLink link(CreateMidiBackend(), prompts);
    if (!link.Connect())
        return 2;
    RtMidiOut bare(RtMidi::LINUX_ALSA, "Bare sender");
    std::vector<std::string> names;
    for (unsigned i = 0; i < bare.getPortCount(); ++i)
        names.push_back(bare.getPortName(i));
    if (FindAxePort(names) < 0)
        return 2;
    bare.openPort(static_cast<unsigned>(FindAxePort(names)));

    const char* const tails[] = {"p002547_PRSCleanwSauce.syx", "FreakIR.syx"};
    std::vector<Bytes> images;
    for (const char* tail : tails) {
        Bytes image;
        if (!ReadWholeFile(real_fixtures::Path(tail), image))
            return 2;
        RewriteModelByte(image.data(), image.size(), 0x06);
        images.push_back(std::move(image));
    }
    std::vector<double> programMedians;
    bool programLost = false;
    for (size_t which = 0; which < images.size(); ++which) {
        const char* tail = tails[which];
        const Bytes& image = images[which];
        std::vector<double> ours, theirs;
        int bareLost = 0;
        for (int i = 0; i < pairs; ++i) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool programTurn = (turn == 0) == (i % 2 == 0);
                std::optional<double> ms;
                if (programTurn) {
                    LinkResult sent;
                    const size_t before = sim.RecordedSize();
                    ms = Time(sim, image.size(), [&] { return (sent = link.Send(image)).ok; });
                    if (ms) {
                        ours.push_back(*ms);
                    } else {
                        programLost = true;
                        std::fprintf(stderr, "%s, run %d: %s, %zu of %zu bytes arrived (%s)\n",
                                     tail, i + 1, sent ? "sent" : "failed",
                                     sim.RecordedSize() - before, image.size(),
                                     sent.reason.empty() ? "no reason" : sent.reason.c_str());
                    }
                } else {
                    ms = Time(sim, image.size(), [&] {
                        for (const auto& [offset, length] :
                             SplitSysexMessages(image.data(), image.size()))
                            bare.sendMessage(image.data() + offset, length);
                        return true;
                    });
                    if (ms)
                        theirs.push_back(*ms);
                    else
                        ++bareLost;
                }
                // Whatever is still on its way leaves before the next run.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        }
        std::printf(
            "%s (%zu B), %d pairs, medians: program %.1f ms, bare RtMidi %.1f ms (%zu "
            "runs whole, %d lost bytes), ratio %.2fx\n",
            tail, image.size(), pairs, Median(ours), Median(theirs), theirs.size(), bareLost,
            Median(ours) / Median(theirs));
        programMedians.push_back(Median(ours));
    }

    const char* rawmidiName = std::getenv("TONEFERRY_BENCH_DEVICE_RAWMIDI");
    if (!rawmidiName)
        return programLost ? 1 : 0;
    // The link and the bare port let go of the card's rawmidi node.
    link.Close();
    bare.closePort();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RawmidiOutput raw(rawmidiName);
    if (!raw.IsOpen()) {
        std::fprintf(stderr, "cannot open rawmidi %s\n", rawmidiName);
        return 2;
    }
    for (size_t which = 0; which < images.size(); ++which) {
        std::vector<double> times;
        int lost = 0;
        for (int i = 0; i < pairs; ++i) {
            const auto ms =
                Time(sim, images[which].size(), [&] { return raw.Write(images[which]); });
            if (ms)
                times.push_back(*ms);
            else
                ++lost;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        std::printf(
            "%s (%zu B), %d runs, medians: program %.1f ms (above), bare rawmidi %.1f ms "
            "(%zu runs whole, %d lost bytes), ratio %.2fx\n",
            tails[which], images[which].size(), pairs, programMedians[which], Median(times),
            times.size(), lost, programMedians[which] / Median(times));
    }
    return programLost ? 1 : 0;
}
