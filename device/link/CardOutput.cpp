#include "CardOutput.h"

#include "SendProblems.h"

bool CardOutput::CanSend() {
    if (Current() != Way::None)
        return true;
    const bool begun = Begin().status == OutputResult::Status::Done;
    Abandon();
    return begun;
}

OutputResult CardOutput::Begin() {
    RawmidiCard::OpenResult why = RawmidiCard::OpenResult::Unavailable;
    m_node = m_card->OpenOutput(m_port, &why);
    if (m_node)
        return OutputResult::Done();
    if (m_route.Connect()) {
        m_connected = true;
        return OutputResult::Done();
    }
    // Both ways refused: a card that went away refuses them too, and the watch then says so.
    return OutputResult::FailedUnlessDeviceGone(
        why == RawmidiCard::OpenResult::Busy ? TEXT_PORT_BUSY : TEXT_PORT_NOT_OPENED);
}

OutputResult CardOutput::Write(const uint8_t* bytes, size_t count) {
    if (count == 0)
        return OutputResult::Done();
    if (Current() == Way::None) {
        if (OutputResult begun = Begin(); begun.status != OutputResult::Status::Done)
            return begun;
    }
    OutputResult written = m_node ? m_node->Write(bytes, count) : m_route.Write(bytes, count);
    if (written.status != OutputResult::Status::Done)
        Abandon();
    return written;
}

OutputResult CardOutput::Flush() {
    if (Current() == Way::None)
        return OutputResult::Done();
    OutputResult flushed = m_node ? m_node->Flush() : m_route.Flush();
    // After a flush that ended well nothing is left to drop: the node closes at once.
    Abandon();
    return flushed;
}

void CardOutput::EndSend() {
    Flush();
}

void CardOutput::Abandon() {
    if (m_node) {
        m_node->Drop();
        m_node.reset();
    }
    if (m_connected) {
        m_connected = false;
        m_route.Disconnect();
    }
}
