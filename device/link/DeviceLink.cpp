#include "DeviceLink.h"

#include <iostream>
#include <thread>

#include "AxePort.h"

const char* const TEXT_NO_WHO_AM_I_ANSWER =
    "Your AxeFX did not answer to WHO_AM_I message, it must have firmware 13.03 or superior.";

const char* const TEXT_SENT_AGAIN =
    "toneferry: a JACK cycle came late during a send; the file was sent again from its start";

const char* const TEXT_DEVICE_NOT_BACK =
    "The AxeFX is not connected: no MIDI port whose name contains AXE was found. Connect it and "
    "send again. Nothing was sent.";
const char* const TEXT_DEVICE_BACK_SILENT =
    "The AxeFX's MIDI port is back, but the device did not answer. Check that it is powered on "
    "and send again. Nothing was sent.";
const char* const TEXT_DEVICE_BACK_OTHER_MODEL =
    "An AxeFX of another model is now connected: restart the program to choose its cab slot. "
    "Nothing was sent.";

CDeviceLink::CDeviceLink(std::unique_ptr<IMidiBackend> backend, IUserPrompts& prompts)
    : m_backend(std::move(backend)), m_prompts(prompts) {}

CDeviceLink::~CDeviceLink() {
    Close();
}

bool CDeviceLink::Connect() {
    Close();
    m_lost = false;
    switch (OpenAndGreet()) {
        case Handshake::Done:
            m_firstModel = m_model;
            return true;
        case Handshake::NoPort:
            ListOutputPorts();
            return false;
        case Handshake::NotOpened:
            return false;
        case Handshake::NoAnswer:
            m_prompts.MessageBox(TEXT_NO_WHO_AM_I_ANSWER, MessageKind::Error);
            return false;
    }
    return false;
}

LinkResult CDeviceLink::FindAgainIfLost(bool slotChosen) {
    m_foundAgain = false;
    // The device greeted last may have left without a send noticing, and another one, or the
    // same one plugged in again, may stand under its port's name: only a new handshake tells
    // which model is there now.
    if (!m_lost && m_backend->DeviceGone())
        m_lost = true;
    if (m_lost) {
        // The old connection leads nowhere: no closing message for it.
        if (m_backend->IsOutputOpen())
            m_backend->CloseOutput();
        if (m_backend->IsInputOpen())
            m_backend->CloseInput();
        switch (OpenAndGreet()) {
            case Handshake::Done:
                break;
            case Handshake::NoPort:
            case Handshake::NotOpened:
                return LinkResult::Failure(TEXT_DEVICE_NOT_BACK);
            case Handshake::NoAnswer:
                return LinkResult::Failure(TEXT_DEVICE_BACK_SILENT);
        }
        m_lost = false;
        m_foundAgain = true;
    }
    // The slot was chosen from the list of the model greeted at start: on another model it may
    // be another slot, or none. Said for as long as that other model is there.
    if (slotChosen && ModelFamily(m_model) != ModelFamily(m_firstModel)) {
        m_foundAgain = false;
        return LinkResult::Failure(TEXT_DEVICE_BACK_OTHER_MODEL);
    }
    return {};
}

CDeviceLink::Handshake CDeviceLink::OpenAndGreet() {
    const int outIndex = FindAxePort(m_backend->OutputPortNames());
    const int inIndex = FindAxePort(m_backend->InputPortNames());
    if (outIndex < 0 || inIndex < 0)
        return Handshake::NoPort;
    // The ports keep the names the program has always given them, on either backend: a
    // patchbay's saved connections and scripts that connect by name still find them.
    if (!m_backend->OpenOutput(static_cast<unsigned>(outIndex), "RtMidi Output") ||
        !m_backend->OpenInput(static_cast<unsigned>(inIndex), "RtMidi Input")) {
        return Handshake::NotOpened;
    }

    // Only an answer to this WHO_AM_I counts: whatever came before it, from this device or
    // from one that was there before, is dropped.
    m_backend->DiscardInput();
    // Never sent twice. A late cycle of the MIDI system during it may have dropped it, or not:
    // the answer tells, and the user is told that the device did not answer only when none
    // came. Any other failure of the send leaves nothing to wait for.
    t_reply reply;
    if (!Send(BuildWhoAmI()) && m_backend->LastFailure() != SendFailure::LateCycle)
        return Handshake::NoAnswer;
    if (!WaitForReply(&reply))
        return Handshake::NoAnswer;
    m_model = reply.bytes[4];
    // Not waited for: whatever is sent next goes out behind it, and waiting here would only put
    // off the first sound by a cycle or two of the MIDI system.
    const std::vector<uint8_t> followUp = BuildHandshakeFollowup(m_model);
    if (m_backend->SendMessage(followUp.data(), followUp.size()))
        m_backend->EndSend();
    return Handshake::Done;
}

void CDeviceLink::Close() {
    if (m_backend->IsOutputOpen() && m_backend->IsInputOpen())
        Send(BuildClosing(m_model));
    if (m_backend->IsOutputOpen())
        m_backend->CloseOutput();
    if (m_backend->IsInputOpen())
        m_backend->CloseInput();
}

LinkResult CDeviceLink::Send(const uint8_t* bytes, size_t count) {
    for (const auto& [offset, length] : SplitSysexMessages(bytes, count)) {
        // Once a message is lost the image is broken: sending the rest would only add noise.
        if (!m_backend->SendMessage(bytes + offset, length))
            return Failed();
        if (m_progress)
            m_progress(offset + length, count);
    }
    return m_backend->Flush() ? LinkResult{} : Failed();
}

LinkResult CDeviceLink::SendImage(const std::vector<uint8_t>& bytes) {
    // The user is told that an image arrived: the news of a fault must have had time to come.
    auto sendAndConfirm = [&] {
        LinkResult sent = Send(bytes);
        if (sent && !m_backend->ConfirmDelivery())
            sent = Failed();
        return sent;
    };
    LinkResult sent = sendAndConfirm();
    if (sent || m_backend->LastFailure() != SendFailure::LateCycle)
        return sent;
    ++m_lateCycleResends;
    // Said even when the second send goes through, which the user is not told otherwise: the
    // device may have received the image twice, and whoever compares what it received (a test
    // of the program run as a process, say) needs to know.
    std::cerr << TEXT_SENT_AGAIN << std::endl;
    return sendAndConfirm();
}

LinkResult CDeviceLink::Failed() {
    if (m_backend->LastFailure() == SendFailure::DeviceLost)
        m_lost = true;
    return LinkResult::Failure(m_backend->SendProblem());
}

bool CDeviceLink::ReceiveMessage(std::vector<uint8_t>& message) {
    return ReceiveMessageBefore(message, m_clock() + m_replyTimeout);
}

bool CDeviceLink::ReceiveMessageBefore(std::vector<uint8_t>& message,
                                       std::chrono::steady_clock::time_point deadline) {
    message.clear();
    for (;;) {
        if (!m_backend->GetMessage(message))
            return false;
        if (!message.empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (m_clock() >= deadline)
            return false;
    }
}

bool CDeviceLink::WaitForReply(t_reply* reply) {
    // One deadline for the whole wait: a unit that keeps talking without answering must not
    // hold the program at start-up for ever.
    const auto deadline = m_clock() + m_replyTimeout;
    std::vector<uint8_t> message;
    for (;;) {
        if (m_clock() >= deadline || !ReceiveMessageBefore(message, deadline))
            return false;
        if (auto found = FindReply(message.data(), message.size())) {
            if (reply)
                *reply = *found;
            return true;
        }
    }
}

void CDeviceLink::ListOutputPorts() {
    for (const auto& name : m_backend->OutputPortNames())
        m_prompts.MessageBox(name, MessageKind::Information);
}
