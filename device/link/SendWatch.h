#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "MidiBackend.h"

// The watch over a send: before its first message, every DEVICE_CHECK_INTERVAL during it and once
// it is done, it looks whether the device is still there, and a device that went away fails the
// send with a text that says why. The MIDI system stays the backend's: it gives the watch a look
// for the device's port, a write and a flush through IWatchedOutput, and the watch keeps what a
// send is (its start, its last look, why it failed). Both backends send through it, so the looks
// and their texts are the same whichever MIDI system carries the bytes.

// How often a long send looks again whether the device is still there.
constexpr auto DEVICE_CHECK_INTERVAL = std::chrono::milliseconds(50);

// What a look for the device found.
enum class DeviceFinding {
    There,
    // The device's port no longer exists.
    PortGone,
    // The device's port exists, but nothing connects ours to it any more.
    Disconnected,
    // The MIDI server stopped running.
    ServerStopped,
};

// What a write or a flush of the output came to.
struct OutputResult {
    enum class Status {
        Done,
        // Failed; `text` says why (nothing useful to tell when empty).
        Failed,
        // Failed in a way a device that went away also causes: when the device is gone, that is
        // the reason to give, otherwise `text`.
        FailedUnlessDeviceGone,
    };
    Status status = Status::Done;
    std::string text;
    SendFailure kind = SendFailure::Other;

    static OutputResult Done() { return {}; }
    static OutputResult Failed(std::string text = {}, SendFailure kind = SendFailure::Other) {
        return {Status::Failed, std::move(text), kind};
    }
    static OutputResult FailedUnlessDeviceGone(std::string text,
                                               SendFailure kind = SendFailure::Other) {
        return {Status::FailedUnlessDeviceGone, std::move(text), kind};
    }
};

// The backend as the watch sees it.
class IWatchedOutput {
  public:
    virtual ~IWatchedOutput() = default;
    // Whether the device behind `devicePort` is still there; `devicePort` is empty while no
    // output is open.
    virtual DeviceFinding LookForDevice(const std::string& devicePort) = 0;
    // Hands one message to the output; `beginsSend` for the first message of a send. An empty
    // message carries nothing: the output only tells whether it is open.
    virtual OutputResult Write(const uint8_t* bytes, size_t count, bool beginsSend) = 0;
    // Waits until everything handed over has left; `beginsSend` when no message of this send came
    // before.
    virtual OutputResult Flush(bool beginsSend) = 0;
};

class SendWatch {
  public:
    using Clock = std::chrono::steady_clock;
    using ClockReader = std::function<Clock::time_point()>;

    explicit SendWatch(IWatchedOutput& output, ClockReader now = &Clock::now)
        : m_output(output), m_now(std::move(now)) {}

    // The device's port while the output is open, empty once it is closed. Either way the next
    // message begins a new send.
    void Watch(std::string devicePort);
    const std::string& DevicePort() const { return m_devicePort; }

    // Sends one message, looking for the device first when it begins a send or the last look is
    // DEVICE_CHECK_INTERVAL old. False when the message did not go: Problem() says why where it
    // can, and the next message begins a new send.
    bool Send(const uint8_t* bytes, size_t count);
    // Flushes the output, then looks for the device: whatever the output saw, the send counts
    // only if the device was there to the end. The next message begins a new send.
    bool Flush();
    // After a flush that succeeded: `later` is what the output learnt since. Looks for the device
    // once more and takes `later` when the device is there.
    bool Confirm(const OutputResult& later);
    // Ends the send without a flush: the next message begins a new one.
    void EndSend() { m_sending = false; }

    // Looks for the device outside any send: true when its port no longer exists or ours is no
    // longer connected to it (false while no output is open). Fails nothing.
    bool DeviceGone();

    bool Sending() const { return m_sending; }
    // Why the last send failed, for the user; empty when that cannot be told.
    const std::string& Problem() const { return m_problem; }
    SendFailure Failure() const { return m_failure; }
    void ClearProblem();

  private:
    bool HandOver(const uint8_t* bytes, size_t count, bool beginsSend);
    // False, with the problem set, when the device is gone.
    bool DeviceStillThere();
    // Looks for the device first when `result` failed in a way that may be the device's doing.
    bool Settle(const OutputResult& result);
    // `result` as it stands: false, with its text as the problem, when it failed.
    bool Take(const OutputResult& result);
    bool Fail(std::string text, SendFailure kind);

    IWatchedOutput& m_output;
    const ClockReader m_now;
    std::string m_devicePort;
    bool m_sending = false;
    Clock::time_point m_lastLook;
    std::string m_problem;
    SendFailure m_failure = SendFailure::Other;
};
