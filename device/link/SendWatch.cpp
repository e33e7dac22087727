/*
 * Turns what the output reports for each write, flush and look into a bool plus a stored problem
 * text and kind. Messages go from Send through HandOver to the output's Write, and a failure ends
 * up in Fail. m_sending marks a send in progress: a message with bytes sets it, while a failure,
 * Flush, EndSend or Watch clears it, so the next call starts afresh and drops the old problem.
 */
#include "SendWatch.h"

namespace {

const char* const TEXT_SERVER_STOPPED = "The JACK server stopped. The file did not arrive whole.";

std::string PortGoneText(const std::string& devicePort) {
    return "The AxeFX is gone: its MIDI port \"" + devicePort +
           "\" no longer exists. The file did not arrive whole.";
}

std::string DisconnectedText(const std::string& devicePort) {
    return "The AxeFX is no longer connected: nothing links the program to its MIDI port \"" +
           devicePort + "\". The file did not arrive whole.";
}

}  // namespace

void SendWatch::Watch(std::string devicePort) {
    m_devicePort = std::move(devicePort);
    m_sending = false;
}

void SendWatch::ClearProblem() {
    m_problem.clear();
    m_failure = SendFailure::Other;
}

bool SendWatch::Send(const uint8_t* bytes, size_t count) {
    const bool beginsSend = !m_sending;
    if (beginsSend)
        ClearProblem();
    // The device link stops at the first failed message: the next message begins a new send.
    const bool handedOver = HandOver(bytes, count, beginsSend);
    if (!handedOver)
        m_sending = false;
    return handedOver;
}

bool SendWatch::HandOver(const uint8_t* bytes, size_t count, bool beginsSend) {
    // An empty message carries nothing and begins nothing.
    if (count == 0)
        return Take(m_output.Write(bytes, count, beginsSend));
    // Before the first message of a send, and now and then during it: a device that went away
    // fails the send rather than let it report a success that never arrived.
    const bool due = beginsSend || m_now() - m_lastLook >= DEVICE_CHECK_INTERVAL;
    // Set before the look, so a look or write that fails relies on Send to clear it again.
    m_sending = true;
    if (due && !DeviceStillThere())
        return false;
    return Settle(m_output.Write(bytes, count, beginsSend));
}

bool SendWatch::Flush() {
    const bool beginsSend = !m_sending;
    if (beginsSend)
        ClearProblem();
    // Cleared ahead of the flush; beginsSend keeps the earlier state for the output.
    m_sending = false;
    const OutputResult flushed = m_output.Flush(beginsSend);
    return Confirm(flushed);
}

bool SendWatch::Confirm(const OutputResult& later) {
    // The look runs first: when it fails, its text stands and the one in `later` is not taken.
    return DeviceStillThere() && Take(later);
}

bool SendWatch::DeviceGone() {
    // Asks the output directly, because DeviceStillThere would store a problem and move
    // m_lastLook.
    const DeviceFinding found = m_output.LookForDevice(m_devicePort);
    return found == DeviceFinding::PortGone || found == DeviceFinding::Disconnected;
}

bool SendWatch::DeviceStillThere() {
    // Restarts the interval for every look made for a send: after one at 0 ms, a message at 49 ms
    // goes without a look and one at 50 ms looks again.
    m_lastLook = m_now();
    switch (m_output.LookForDevice(m_devicePort)) {
        case DeviceFinding::There:
            return true;
        case DeviceFinding::PortGone:
            return Fail(PortGoneText(m_devicePort), SendFailure::DeviceLost);
        case DeviceFinding::Disconnected:
            return Fail(DisconnectedText(m_devicePort), SendFailure::DeviceLost);
        case DeviceFinding::ServerStopped:
            return Fail(TEXT_SERVER_STOPPED, SendFailure::Other);
    }
    return true;
}

bool SendWatch::Settle(const OutputResult& result) {
    // A look that finds the device stores nothing, so Take then reports the write's own text.
    if (result.status == OutputResult::Status::FailedUnlessDeviceGone && !DeviceStillThere())
        return false;
    return Take(result);
}

bool SendWatch::Take(const OutputResult& result) {
    if (result.status == OutputResult::Status::Done)
        return true;
    if (!result.text.empty())
        Fail(result.text, result.kind);
    return false;
}

bool SendWatch::Fail(std::string text, SendFailure kind) {
    m_problem = std::move(text);
    m_failure = kind;
    return false;
}
