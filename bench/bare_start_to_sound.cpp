// The least a program can do to make a preset sound: open the device's ports with RtMidi, ask
// WHO_AM_I, wait for the answer, send the follow-up and the preset's messages (already aimed at
// the edit buffer), one sendMessage each. The start-to-sound benchmark races it against the
// program. Usage: bare_start_to_sound IMAGE (the API comes from TONEFERRY_MIDI_API).
//
// On ALSA, RtMidi's output loses what no longer fits the kernel bridge's buffer, so a preset sent
// that way arrives whole only by luck. With TONEFERRY_BENCH_DEVICE_RAWMIDI (a rawmidi device such
// as hw:1,0,0, the device's card) the output goes to that node instead, as amidi writes: each
// write waits for room, and the program drains the node before it ends.
#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

int FindAxe(RtMidi& ports) {
    for (unsigned i = 0; i < ports.getPortCount(); ++i)
        if (ports.getPortName(i).find("AXE") != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

}  // namespace

// The output: RtMidi's port, or the card's rawmidi node.
class Output {
  public:
    explicit Output(RtMidi::Api api) : m_out(api, "Bare Output Client") {
        if (const char* node = std::getenv("TONEFERRY_BENCH_DEVICE_RAWMIDI")) {
            if (snd_rawmidi_open(nullptr, &m_rawmidi, node, 0) < 0)
                m_rawmidi = nullptr;
            m_useRawmidi = true;
        }
    }
    ~Output() {
        if (m_rawmidi) {
            snd_rawmidi_drain(m_rawmidi);
            snd_rawmidi_close(m_rawmidi);
        }
    }
    bool Open() {
        if (m_useRawmidi)
            return m_rawmidi != nullptr;
        const int port = FindAxe(m_out);
        if (port < 0)
            return false;
        m_out.openPort(static_cast<unsigned>(port), "Bare Output");
        return true;
    }
    void Send(const unsigned char* bytes, size_t count) {
        if (!m_rawmidi) {
            m_out.sendMessage(bytes, count);
            return;
        }
        while (count > 0) {
            const ssize_t written = snd_rawmidi_write(m_rawmidi, bytes, count);
            if (written < 0)
                return;
            bytes += written;
            count -= static_cast<size_t>(written);
        }
    }

  private:
    RtMidiOut m_out;
    snd_rawmidi_t* m_rawmidi = nullptr;
    bool m_useRawmidi = false;
};

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<unsigned char> image((std::istreambuf_iterator<char>(file)),
                                           std::istreambuf_iterator<char>());
    const char* apiName = std::getenv("TONEFERRY_MIDI_API");
    const RtMidi::Api api = RtMidi::getCompiledApiByName(apiName ? apiName : "jack");

    Output out(api);
    RtMidiIn in(api, "Bare Input Client");
    const int inPort = FindAxe(in);
    if (!out.Open() || inPort < 0)
        return 1;
    in.openPort(static_cast<unsigned>(inPort), "Bare Input");
    in.ignoreTypes(false, true, true);

    const std::vector<unsigned char> whoAmI = {0xF0, 0x00, 0x01, 0x74, 0x7F, 0x00, 0x7A, 0xF7};
    out.Send(whoAmI.data(), whoAmI.size());
    std::vector<unsigned char> reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    unsigned char model = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        in.getMessage(&reply);
        if (reply.size() >= 10 && reply[5] == 0x64) {
            model = reply[4];
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (model == 0)
        return 1;
    const std::vector<unsigned char> followUp = {
        0xF0, 0x00, 0x01, 0x74, model, 0x08, static_cast<unsigned char>((model ^ 0x8D) & 0x7F),
        0xF7};
    out.Send(followUp.data(), followUp.size());
    size_t start = 0;
    for (size_t i = 0; i < image.size(); ++i) {
        if (image[i] == 0xF7) {
            out.Send(image.data() + start, i + 1 - start);
            start = i + 1;
        }
    }
    // Stay until the bus has carried everything.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 0;
}
