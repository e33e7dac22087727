#pragma once

#include <memory>
#include <string>

#include "MidiBackend.h"

class RtMidiIn;
class RtMidiOut;

// The real MIDI layer. It tries the compiled APIs in order (ALSA, then JACK) and keeps the first
// that initialises and lists a port whose name contains "AXE"; when none lists one, the first
// that initialised. TONEFERRY_MIDI_API=alsa|jack forces one. Errors and warnings that RtMidi
// raises are caught here and turned into false results.
class RtMidiBackend : public IMidiBackend {
public:
    RtMidiBackend();
    ~RtMidiBackend() override;

    std::vector<std::string> OutputPortNames() override;
    std::vector<std::string> InputPortNames() override;
    bool OpenOutput(unsigned index, const std::string& clientPortName) override;
    bool OpenInput(unsigned index, const std::string& clientPortName) override;
    bool IsOutputOpen() const override;
    bool IsInputOpen() const override;
    void CloseOutput() override;
    void CloseInput() override;
    bool SendMessage(const uint8_t* bytes, size_t count) override;
    bool Flush() override;
    bool GetMessage(std::vector<uint8_t>& message) override;

    // Name of the API in use ("alsa", "jack"), or empty when none could be initialised.
    std::string ApiName() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
