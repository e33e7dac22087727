#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MidiBackend.h"
#include "UserPrompts.h"
#include "sysex/Sysex.h"

// The program's one connection to the Axe-Fx II: an output and an input port whose names contain
// "AXE", the model byte learnt in the handshake, the IR slot chosen at start-up and the text of
// the last refusal of an image.
class CDeviceLink {
  public:
    CDeviceLink(std::unique_ptr<IMidiBackend> backend, IUserPrompts& prompts);
    ~CDeviceLink();
    CDeviceLink(const CDeviceLink&) = delete;
    CDeviceLink& operator=(const CDeviceLink&) = delete;

    // Finds and opens the two "AXE" ports and performs the WHO_AM_I handshake. True when the
    // device answered; on failure the user has been told (port list or "did not answer" box).
    bool Connect();
    // Sends the closing message when both ports are open, then closes whatever is open.
    void Close();
    // Clears the last error and hands the bytes to the device, message by message. True only
    // when every message was handed over without any error or warning from the MIDI layer and
    // the device was still there. When the MIDI layer knows why a send failed (the device went
    // away, say), LastError says so.
    bool Send(const uint8_t* bytes, size_t count);
    bool Send(const std::vector<uint8_t>& bytes) { return Send(bytes.data(), bytes.size()); }
    // Send for an image that lands in one place (the edit buffer, the scratchpad, a user cab
    // slot): a send that failed only because a cycle of the MIDI system came late is sent again
    // from its start, once, and fails only when that fails too. Landing twice in the same place
    // is harmless; the handshake never goes through here.
    bool SendImage(const std::vector<uint8_t>& bytes);
    // How many images SendImage has sent a second time so far.
    unsigned long LateCycleResends() const { return m_lateCycleResends; }

    // After a send found the device gone, looks for it again: when its port is back, opens it
    // and repeats the handshake. True when the device is there to send to (at once when it was
    // never lost); false with the last error set otherwise. FoundAgain tells the caller that
    // this call found it again.
    bool FindAgainIfLost();
    bool FoundAgain() const { return m_foundAgain; }
    bool Lost() const { return m_lost; }
    // Waits for one input message; false after a silence of the reply time-out or on an error.
    bool ReceiveMessage(std::vector<uint8_t>& message);
    // Waits for the WHO_AM_I answer. The reply time-out runs once, from the call: messages that
    // are not the answer (a unit busy sending tempo or tuner data) never extend it.
    bool WaitForReply(t_reply* reply);
    // One message box per output port name.
    void ListOutputPorts();
    // Replaces the last error text; nullptr clears it.
    void SetError(const char* text);
    // The text of the last refusal or failure, if any.
    const std::optional<std::string>& LastError() const { return m_lastError; }

    // The model byte the device gave in the handshake (0 before a successful one).
    uint8_t Model() const { return m_model; }
    // From now on IRs go to user cab slot `slot` (0-based) instead of the scratchpad.
    void UseSlot(int slot) {
        m_slot = slot;
        m_useSlot = 1;
    }
    bool UsesSlot() const { return m_useSlot != 0; }
    // The chosen user cab slot (0-based); -1 when none was chosen.
    int Slot() const { return m_slot; }

    // Told during every Send, after each message handed over: the bytes handed over so far and
    // the send's total. The window moves its progress bar with it.
    using ProgressListener = std::function<void(size_t sent, size_t total)>;
    void SetProgressListener(ProgressListener listener) { m_progress = std::move(listener); }

    // How long ReceiveMessage waits for a message (4000 ms; tests shorten it).
    void SetReplyTimeout(std::chrono::milliseconds timeout) { m_replyTimeout = timeout; }

    // The time the waits measure against; the steady clock unless a test drives its own.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void SetClock(Clock clock) { m_clock = std::move(clock); }

  private:
    // The result of a failed send: false, with the backend's reason as the last error; notes
    // when the device was lost.
    bool Failed();
    enum class Handshake { Done, NoPort, NotOpened, NoAnswer };
    // Opens the first "AXE" ports and performs the handshake; learns the model when it is Done.
    Handshake OpenAndGreet();
    // Waits for one input message until `deadline`; false once it has passed or on an error.
    bool ReceiveMessageBefore(std::vector<uint8_t>& message,
                              std::chrono::steady_clock::time_point deadline);

    uint8_t m_model = 0;
    bool m_lost = false;
    bool m_foundAgain = false;
    unsigned long m_lateCycleResends = 0;
    int m_slot = -1;
    int m_useSlot = 0;
    std::optional<std::string> m_lastError;
    std::unique_ptr<IMidiBackend> m_backend;
    IUserPrompts& m_prompts;
    std::chrono::milliseconds m_replyTimeout{4000};
    ProgressListener m_progress;
    Clock m_clock = [] { return std::chrono::steady_clock::now(); };
};

// Text shown when the device does not answer the handshake.
extern const char* const TEXT_NO_WHO_AM_I_ANSWER;
// Errors of a send while the device, once lost, is not back.
extern const char* const TEXT_DEVICE_NOT_BACK;
extern const char* const TEXT_DEVICE_BACK_SILENT;
extern const char* const TEXT_DEVICE_BACK_OTHER_MODEL;
