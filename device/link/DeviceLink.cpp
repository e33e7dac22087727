#include "DeviceLink.h"

#include <thread>

#include "AxePort.h"

const char* const TEXT_NO_WHO_AM_I_ANSWER =
    "Your AxeFX did not answer to WHO_AM_I message, it must have firmware 13.03 or superior.";

CDeviceLink::CDeviceLink(std::unique_ptr<IMidiBackend> backend, IUserPrompts& prompts)
    : m_backend(std::move(backend)), m_prompts(prompts) {}

CDeviceLink::~CDeviceLink() {
    Close();
}

bool CDeviceLink::Connect() {
    Close();
    const int outIndex = FindAxePort(m_backend->OutputPortNames());
    const int inIndex = FindAxePort(m_backend->InputPortNames());
    if (outIndex < 0 || inIndex < 0) {
        ListOutputPorts();
        return false;
    }
    if (!m_backend->OpenOutput(static_cast<unsigned>(outIndex), "RtMidi Output") ||
        !m_backend->OpenInput(static_cast<unsigned>(inIndex), "RtMidi Input")) {
        return false;
    }

    t_reply reply;
    if (!Send(BuildWhoAmI()) || !WaitForReply(&reply)) {
        m_prompts.MessageBox(TEXT_NO_WHO_AM_I_ANSWER, MessageKind::Error);
        return false;
    }
    m_model = reply.bytes[4];
    // Not waited for: whatever is sent next goes out behind it, and waiting here would only put
    // off the first sound by a cycle or two of the MIDI system.
    const std::vector<uint8_t> followUp = BuildHandshakeFollowup(m_model);
    if (m_backend->SendMessage(followUp.data(), followUp.size()))
        m_backend->EndSend();
    return true;
}

void CDeviceLink::Close() {
    if (m_backend->IsOutputOpen() && m_backend->IsInputOpen())
        Send(BuildClosing(m_model));
    if (m_backend->IsOutputOpen())
        m_backend->CloseOutput();
    if (m_backend->IsInputOpen())
        m_backend->CloseInput();
}

bool CDeviceLink::Send(const uint8_t* bytes, size_t count) {
    SetError(nullptr);
    for (const auto& [offset, length] : SplitSysexMessages(bytes, count)) {
        // Once a message is lost the image is broken: sending the rest would only add noise.
        if (!m_backend->SendMessage(bytes + offset, length))
            return Failed();
        if (m_progress)
            m_progress(offset + length, count);
    }
    return m_backend->Flush() || Failed();
}

bool CDeviceLink::Failed() {
    const std::string problem = m_backend->SendProblem();
    if (!problem.empty())
        SetError(problem.c_str());
    return false;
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

void CDeviceLink::SetError(const char* text) {
    if (text)
        m_lastError = text;
    else
        m_lastError.reset();
}
