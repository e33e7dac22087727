#pragma once

#include <memory>
#include <string>

#include <rtmidi/RtMidi.h>

#include "MidiBackend.h"

// The real MIDI layer. It tries the compiled APIs in order (ALSA, then JACK) and keeps the first
// that initialises and lists a port whose name contains "AXE"; when none lists one, the first
// that initialised. TONEFERRY_MIDI_API=alsa|jack forces one. Errors and warnings that RtMidi
// raises are caught here and turned into false results.
//
// On JACK, RtMidi hands each message to the process thread through a 16 KB ring, and the process
// thread copies whatever complete messages the ring holds into the port's buffer for that cycle
// (32 KB on jackd2). RtMidi drops silently a message that can never fit the ring (16,380 bytes
// and more) and any message that no longer fits the cycle's buffer. SendMessage therefore
// refuses the first kind and paces the rest so that neither the ring nor a cycle ever holds more
// than it can take; Flush waits until everything handed over has been taken.
//
// On ALSA, the kernel's bridge to a hardware port drops what no longer fits its output buffer,
// so SendMessage keeps no more bytes in flight than that buffer holds (see AlsaPacer).
//
// Before each send, every 50 ms during it and once it is done, the backend looks whether the
// device's port still exists (and on JACK, whether ours is still connected to it): a device that
// went away fails the send, and SendProblem says why.
class RtMidiBackend : public IMidiBackend {
  public:
    // How JACK sends are paced.
    enum class JackPacing {
        // A port of our own listens to our output port, so the backend knows exactly what has
        // left in each cycle: a message waits only when the ring or the cycle lacks room for it,
        // and a message that RtMidi dropped is noticed. The default.
        Watched,
        // No listening port: each message is counted against the JACK cycles it can end up in.
        // Used by itself when the output port cannot be watched.
        PerCycle,
    };

    explicit RtMidiBackend(JackPacing pacing = JackPacing::Watched);
    // Tries only `apis`, in that order (none initialises when the list is empty).
    RtMidiBackend(JackPacing pacing, const std::vector<RtMidi::Api>& apis);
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
    void EndSend() override;
    std::string SendProblem() const override;
    bool GetMessage(std::vector<uint8_t>& message) override;

    // Name of the API in use ("alsa", "jack"), or empty when none could be initialised.
    std::string ApiName() const;
    // The pacing in effect for the open output: Watched only once the watch is connected.
    // Meaningful on JACK only.
    JackPacing ActivePacing() const;

  private:
    // SendMessage without the bookkeeping of where a send starts.
    bool HandOver(const uint8_t* bytes, size_t count);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
