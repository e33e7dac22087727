// Transfer over ALSA: how long from CDeviceLink::Send until the last byte of an image is at the
// simulated device, against a bare program that writes the same image to the card's rawmidi node
// (TONEFERRY_BENCH_DEVICE_RAWMIDI, e.g. hw:1,0,0) and drains it: a write there waits for room in
// the driver's buffer and loses nothing, so it is the floor that the device and the kernel set.
// Meant for the USB test bed's guest (tests/usb/bench-in-guest.sh runs it), where the device is a
// USB MIDI gadget and TONEFERRY_BENCH_SIM_ARGS gives the simulator "--rawmidi NODE".
//
// Only one program at a time can hold the card's rawmidi node; the program holds it for each send
// only (opened when the send begins, closed once it has left: part of the time measured), so the
// link stays connected while the bare writer opens the node for its runs. Then, for the record,
// the program's sends while another program holds the device's sequencer port (and so the node):
// they go through the sequencer, paced.
//
// Exit status 1 when a run of the program lost bytes or the median ratio is above 1.05.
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
class BareRawmidiWriter {
  public:
    explicit BareRawmidiWriter(const std::string& name) {
        if (snd_rawmidi_open(nullptr, &m_output, name.c_str(), 0) < 0)
            m_output = nullptr;
    }
    ~BareRawmidiWriter() {
        if (m_output)
            snd_rawmidi_close(m_output);
    }
    BareRawmidiWriter(const BareRawmidiWriter&) = delete;
    BareRawmidiWriter& operator=(const BareRawmidiWriter&) = delete;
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
    const char* rawmidiName = std::getenv("TONEFERRY_BENCH_DEVICE_RAWMIDI");
    if (!rawmidiName) {
        std::fprintf(stderr, "Set TONEFERRY_BENCH_DEVICE_RAWMIDI (see %s).\n", __FILE__);
        return 2;
    }
    SimulatorProcess sim({.model = 0x06, .extraArguments = simArguments});
    if (!sim.Start()) {
        std::fprintf(stderr, "simulator: %s\n", sim.Error().c_str());
        return 2;
    }
    SilentPrompts prompts;
    CDeviceLink link(CreateMidiBackend(), prompts);

    const char* const tails[] = {"p002547_PRSCleanwSauce.syx", "FreakIR.syx"};
    std::vector<Bytes> images;
    for (const char* tail : tails) {
        Bytes image;
        if (!ReadWholeFile(real_fixtures::Path(tail), image))
            return 2;
        RewriteModelByte(image.data(), image.size(), 0x06);
        images.push_back(std::move(image));
    }
    // Whatever is still on its way leaves before the next run.
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); };
    // One send of the program; false when it lost bytes or failed.
    auto programRun = [&](const char* tail, int run, const Bytes& image, std::vector<double>& ms) {
        LinkResult sent;
        const size_t before = sim.RecordedSize();
        const auto time = Time(sim, image.size(), [&] { return (sent = link.Send(image)).ok; });
        if (time) {
            ms.push_back(*time);
            return true;
        }
        std::fprintf(stderr, "%s, run %d: %s, %zu of %zu bytes arrived (%s)\n", tail, run,
                     sent ? "sent" : "failed", sim.RecordedSize() - before, image.size(),
                     sent.reason.empty() ? "no reason" : sent.reason.c_str());
        return false;
    };

    if (!link.Connect())
        return 2;
    settle();
    bool programLost = false;
    bool goalMet = true;
    for (size_t which = 0; which < images.size(); ++which) {
        const char* tail = tails[which];
        const Bytes& image = images[which];
        std::vector<double> ours, floor;
        int bareLost = 0;
        for (int i = 0; i < pairs; ++i) {
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == (i % 2 == 0)) {
                    programLost |= !programRun(tail, i + 1, image, ours);
                } else {
                    BareRawmidiWriter raw(rawmidiName);
                    if (!raw.IsOpen()) {
                        std::fprintf(stderr, "cannot open rawmidi %s\n", rawmidiName);
                        return 2;
                    }
                    const auto ms = Time(sim, image.size(), [&] { return raw.Write(image); });
                    if (ms)
                        floor.push_back(*ms);
                    else
                        ++bareLost;
                }
                settle();
            }
        }
        const double ratio = Median(ours) / Median(floor);
        goalMet &= ratio <= 1.05;
        std::printf(
            "%s (%zu B), %d pairs, medians: program %.1f ms (%zu runs whole), bare rawmidi "
            "%.1f ms (%zu runs whole, %d lost bytes), ratio %.2fx, goal <= 1.05x: %s\n",
            tail, image.size(), pairs, Median(ours), ours.size(), Median(floor), floor.size(),
            bareLost, ratio, ratio <= 1.05 ? "met" : "NOT met");
    }

    // Another program connected to send to the device's port: the sequencer's bridge holds the
    // node, and the program sends through the sequencer, paced, losing nothing either.
    RtMidiOut other(RtMidi::LINUX_ALSA, "Other program");
    std::vector<std::string> names;
    for (unsigned i = 0; i < other.getPortCount(); ++i)
        names.push_back(other.getPortName(i));
    if (FindAxePort(names) < 0)
        return 2;
    other.openPort(static_cast<unsigned>(FindAxePort(names)));
    for (size_t which = 0; which < images.size(); ++which) {
        std::vector<double> ours;
        for (int i = 0; i < pairs; ++i) {
            settle();
            programLost |= !programRun(tails[which], i + 1, images[which], ours);
        }
        std::printf(
            "%s, the port shared with another program: program %.1f ms (%zu of %d runs "
            "whole)\n",
            tails[which], Median(ours), ours.size(), pairs);
    }
    return programLost || !goalMet ? 1 : 0;
}
