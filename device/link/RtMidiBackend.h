#pragma once

#include <memory>
#include <string>
#include <vector>

#include <rtmidi/RtMidi.h>

#include "MidiBackend.h"

// The MIDI layer on RtMidi, for the ALSA sequencer: JACK goes through JackMidiBackend, since
// RtMidi's JACK output drops without a word what no longer fits its ring or a cycle. Of the APIs
// it is given, it keeps the first that initialises and lists a port whose name contains "AXE";
// when none lists one, the first that initialised. Errors and warnings that RtMidi raises are
// caught here and turned into false results.
//
// On ALSA a sound card's MIDI port (the Axe-Fx's USB port is one) is written through the card's
// rawmidi node, opened for each send and closed once it has left, when no other program holds
// it (see CardOutput and RawmidiOutput): the kernel waits for room and loses nothing, and
// between sends other programs can use the port. A send that finds the node busy, and any port
// that is not a card's, goes through RtMidi's sequencer port: connected for that send only on a
// card's port (while connected, the sequencer's bridge holds the node), for as long as the
// output is open on any other. The kernel's bridge from the sequencer to a hardware port drops
// what no longer fits its output buffer, so SendMessage then keeps no more bytes in flight than
// that buffer holds (see AlsaPacer).
//
// The input is always RtMidi's. Closing it makes a new RtMidi input for the next open, so that
// nothing queued from an old connection reaches a new one.
//
// Sends go through a SendWatch: before each send, every 50 ms during it and once it is done, it
// looks whether the device is still there (a card's port: the card held still alive; any other:
// the sequencer port still there with our connection to it); a device that went away fails the
// send, and SendProblem says why.
class RtMidiBackend : public IMidiBackend {
  public:
    // Tries only `apis`, in that order, leaving out JACK (none initialises when the list is
    // empty).
    explicit RtMidiBackend(const std::vector<RtMidi::Api>& apis);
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
    SendFailure LastFailure() const override;
    bool GetMessage(std::vector<uint8_t>& message) override;
    void DiscardInput() override;
    bool DeviceGone() override;

    // Name of the API in use ("alsa"), or empty when none could be initialised.
    std::string ApiName() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
