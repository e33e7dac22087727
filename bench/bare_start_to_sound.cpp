// The least a program can do to make a preset sound: open the device's ports with RtMidi, ask
// WHO_AM_I, wait for the answer, send the follow-up and the preset's messages (already aimed at
// the edit buffer), one sendMessage each. The start-to-sound benchmark races it against the
// program. Usage: bare_start_to_sound IMAGE (the API comes from TONEFERRY_MIDI_API).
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

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<unsigned char> image((std::istreambuf_iterator<char>(file)),
                                           std::istreambuf_iterator<char>());
    const char* apiName = std::getenv("TONEFERRY_MIDI_API");
    const RtMidi::Api api = RtMidi::getCompiledApiByName(apiName ? apiName : "jack");

    RtMidiOut out(api, "Bare Output Client");
    RtMidiIn in(api, "Bare Input Client");
    const int outPort = FindAxe(out), inPort = FindAxe(in);
    if (outPort < 0 || inPort < 0)
        return 1;
    out.openPort(static_cast<unsigned>(outPort), "Bare Output");
    in.openPort(static_cast<unsigned>(inPort), "Bare Input");
    in.ignoreTypes(false, true, true);

    const std::vector<unsigned char> whoAmI = {0xF0, 0x00, 0x01, 0x74, 0x7F, 0x00, 0x7A, 0xF7};
    out.sendMessage(&whoAmI);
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
    out.sendMessage(&followUp);
    size_t start = 0;
    for (size_t i = 0; i < image.size(); ++i) {
        if (image[i] == 0xF7) {
            out.sendMessage(image.data() + start, i + 1 - start);
            start = i + 1;
        }
    }
    // Stay until the bus has carried everything.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 0;
}
