#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Joins incoming MIDI events into messages the way RtMidi's input does: a SysEx message may be
// split over several events and goes on until an event ends with F7; timing (F1, F8) and active
// sensing (FE) are dropped.
class SysexJoiner {
  public:
    // Takes one event; returns a message once one is complete.
    std::optional<std::vector<uint8_t>> Add(const uint8_t* bytes, size_t count) {
        if (count == 0)
            return std::nullopt;
        if (!m_continuing)
            m_message.clear();
        m_message.insert(m_message.end(), bytes, bytes + count);
        m_continuing = m_message.front() == 0xF0 && m_message.back() != 0xF7;
        if (m_continuing)
            return std::nullopt;
        const uint8_t status = m_message.front();
        if (status == 0xF1 || status == 0xF8 || status == 0xFE)
            return std::nullopt;
        std::vector<uint8_t> message;
        message.swap(m_message);
        return message;
    }
    // Forgets a message whose end has not come.
    void Reset() {
        m_message.clear();
        m_continuing = false;
    }

  private:
    std::vector<uint8_t> m_message;
    bool m_continuing = false;
};
