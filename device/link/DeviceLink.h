#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MidiBackend.h"
#include "UserPrompts.h"
#include "sysex/Sysex.h"

// How a send or a search for the lost device went: ok, or not with the reason when one is known
// (empty when the MIDI layer gave none).
struct LinkResult {
    bool ok = true;
    std::string reason;

    explicit operator bool() const { return ok; }
    static LinkResult Failure(std::string why) { return {false, std::move(why)}; }
};

// The program's one connection to the Axe-Fx II: an output and an input port whose names contain
// "AXE" and the model byte learnt in the handshake.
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
    // Hands the bytes to the device, message by message. Ok only when every message was handed
    // over without any error or warning from the MIDI layer and the device was still there.
    // When the MIDI layer knows why a send failed (the device went away, say), the reason says
    // so.
    LinkResult Send(const uint8_t* bytes, size_t count);
    LinkResult Send(const std::vector<uint8_t>& bytes) { return Send(bytes.data(), bytes.size()); }
    // Send for an image that lands in one place (the edit buffer, the scratchpad, a user cab
    // slot): a send that failed only because a cycle of the MIDI system came late is sent again
    // from its start, once, and fails only when that fails too. Landing twice in the same place
    // is harmless; the handshake never goes through here.
    LinkResult SendImage(const std::vector<uint8_t>& bytes);
    // How many images SendImage has sent a second time so far. Each second send is also told on
    // standard error, in one line (TEXT_SENT_AGAIN), before it starts.
    unsigned long LateCycleResends() const { return m_lateCycleResends; }

    // Called before every image is sent, ahead of any look at its model. Asks the MIDI layer
    // whether the device greeted last is still there (its port, and our connection to it); when
    // it is gone, or a send found it gone before, looks for the "AXE" port again, opens it and
    // repeats the handshake, so that the model is the one that answered now. Ok when a device is
    // there to send to (at once when it never left); not ok with the reason otherwise.
    // `slotChosen`: IRs go to a user cab slot chosen from the list of the model greeted at start,
    // so while a device of another model family is there every send is refused with
    // TEXT_DEVICE_BACK_OTHER_MODEL. FoundAgain tells the caller that this call found it again.
    LinkResult FindAgainIfLost(bool slotChosen);
    bool FoundAgain() const { return m_foundAgain; }
    bool Lost() const { return m_lost; }
    // Waits for one input message; false after a silence of the reply time-out or on an error.
    bool ReceiveMessage(std::vector<uint8_t>& message);
    // Waits for the WHO_AM_I answer. The reply time-out runs once, from the call: messages that
    // are not the answer (a unit busy sending tempo or tuner data) never extend it.
    bool WaitForReply(t_reply* reply);
    // One message box per output port name.
    void ListOutputPorts();

    // The model byte the device gave in the handshake (0 before a successful one).
    uint8_t Model() const { return m_model; }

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
    // The result of a failed send: not ok, with the backend's reason; notes when the device was
    // lost.
    LinkResult Failed();
    enum class Handshake { Done, NoPort, NotOpened, NoAnswer };
    // Opens the first "AXE" ports and performs the handshake; learns the model when it is Done.
    Handshake OpenAndGreet();
    // Waits for one input message until `deadline`; false once it has passed or on an error.
    bool ReceiveMessageBefore(std::vector<uint8_t>& message,
                              std::chrono::steady_clock::time_point deadline);

    uint8_t m_model = 0;
    // The model greeted by Connect, from whose list a user cab slot was chosen.
    uint8_t m_firstModel = 0;
    bool m_lost = false;
    bool m_foundAgain = false;
    unsigned long m_lateCycleResends = 0;
    std::unique_ptr<IMidiBackend> m_backend;
    IUserPrompts& m_prompts;
    std::chrono::milliseconds m_replyTimeout{4000};
    ProgressListener m_progress;
    Clock m_clock = [] { return std::chrono::steady_clock::now(); };
};

// The line on standard error for each image that SendImage sends a second time.
extern const char* const TEXT_SENT_AGAIN;
// Text shown when the device does not answer the handshake.
extern const char* const TEXT_NO_WHO_AM_I_ANSWER;
// Errors of a send while the device, once lost, is not back.
extern const char* const TEXT_DEVICE_NOT_BACK;
extern const char* const TEXT_DEVICE_BACK_SILENT;
extern const char* const TEXT_DEVICE_BACK_OTHER_MODEL;
