#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Why a send failed, as far as the MIDI layer can tell.
enum class SendFailure {
    // No failure, or one the MIDI layer cannot place.
    Other,
    // Only a cycle of the MIDI system that came late: the bytes may have arrived damaged or
    // twice, but the device is there and the same bytes sent again from their start arrive.
    LateCycle,
    // The device's port went away or the connection to it was cut: the link must find the
    // device again before it can send.
    DeviceLost,
};

// The few MIDI operations the device link needs. The program has two: its own JACK client and
// RtMidi for ALSA (MidiBackendFactory picks one); unit tests use a fake.
class IMidiBackend {
  public:
    virtual ~IMidiBackend() = default;

    virtual std::vector<std::string> OutputPortNames() = 0;
    virtual std::vector<std::string> InputPortNames() = 0;

    // Open the port with this index; false when the MIDI layer reports an error.
    virtual bool OpenOutput(unsigned index, const std::string& clientPortName) = 0;
    // Opens the input port and lets SysEx through while dropping timing and active sensing.
    virtual bool OpenInput(unsigned index, const std::string& clientPortName) = 0;
    virtual bool IsOutputOpen() const = 0;
    virtual bool IsInputOpen() const = 0;
    virtual void CloseOutput() = 0;
    virtual void CloseInput() = 0;

    // Hands one complete message (F0...F7) to the output. Returns false when the MIDI layer
    // reported any error or warning: then the device may not have received it whole.
    // Implementations pace consecutive messages as much as their transport needs, no more.
    virtual bool SendMessage(const uint8_t* bytes, size_t count) = 0;
    // Returns once everything handed over has left the program (no-op where sending is
    // synchronous). False when the MIDI layer reported a problem meanwhile.
    virtual bool Flush() = 0;
    // Ends the current send without waiting for it to leave: what it handed over still goes out,
    // ahead of anything handed over later, and the next message starts a new send (its checks
    // count from there). A later send that fails before the earlier messages left may take them
    // along. (The ALSA output of a sound card's port does wait, briefly: it lets go of the port
    // only once the send has left.)
    virtual void EndSend() = 0;
    // After a Flush that succeeded: waits as long as news of a fault during that send may still
    // be on its way, and fails as Flush would if such news came. For sends whose success the
    // user is told of; the handshake does without.
    virtual bool ConfirmDelivery() { return true; }
    // Why the last failed SendMessage or Flush failed, when the backend can tell the user
    // something useful (the device went away, say); empty otherwise.
    virtual std::string SendProblem() const { return {}; }
    // What kind of failure the last failed SendMessage or Flush was.
    virtual SendFailure LastFailure() const { return SendFailure::Other; }

    // Moves the oldest queued input message into `message` (left empty when none is queued).
    // False on a MIDI error.
    virtual bool GetMessage(std::vector<uint8_t>& message) = 0;
    // Drops every input message received so far, and any still on its way from before the call,
    // so that what GetMessage gives afterwards came after whatever is sent next. Closing the input
    // does the same: nothing of an old connection reaches a new one.
    virtual void DiscardInput() = 0;

    // Whether the device that the open output leads to has gone: its port no longer exists, or
    // ours is no longer connected to it, as after the device was unplugged and plugged in again
    // or another one took its port's name. False while no output is open, and where the MIDI
    // layer cannot tell.
    virtual bool DeviceGone() { return false; }
};
