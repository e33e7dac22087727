#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/DeviceLink.h"
#include "link/MidiBackend.h"

// An in-memory MIDI layer: records what is sent and replays scripted input messages.
class FakeMidiBackend : public IMidiBackend {
  public:
    struct State {
        std::vector<std::string> outputs{"AXE-FX II MIDI Out"};
        std::vector<std::string> inputs{"AXE-FX II MIDI In"};
        bool failOpenOutput = false;
        bool failOpenInput = false;
        int failSendAt = -1;               // index of the SendMessage call that reports a failure
        bool failSends = false;            // every SendMessage reports a failure
        std::vector<int> alsoFailSendsAt;  // more such indexes
        // What the failures are taken for.
        SendFailure failure = SendFailure::Other;
        bool outputOpen = false;
        bool inputOpen = false;
        int openedOutput = -1;
        int openedInput = -1;
        std::vector<std::vector<uint8_t>> sent;  // every message, in order
        std::deque<std::vector<uint8_t>> incoming;
        // Messages that arrive as the input is opened, before anything is sent (a device's
        // answer to another program's WHO_AM_I, say).
        std::vector<std::vector<uint8_t>> arriveOnOpenInput;
        // What DeviceGone reports while the output is open: the device greeted last has left
        // (or another one took its port).
        bool deviceGone = false;
        // Messages queued in answer to the next WHO_AM_I that is sent.
        std::vector<std::vector<uint8_t>> answerToWhoAmI;
        // Runs as each message is handed over, before it is recorded (to look at the window
        // during a send, say).
        std::function<void()> duringSend;
    };

    explicit FakeMidiBackend(State& state) : m_state(state) {}

    std::vector<std::string> OutputPortNames() override { return m_state.outputs; }
    std::vector<std::string> InputPortNames() override { return m_state.inputs; }
    bool OpenOutput(unsigned index, const std::string&) override {
        if (m_state.failOpenOutput)
            return false;
        m_state.outputOpen = true;
        m_state.openedOutput = static_cast<int>(index);
        m_state.deviceGone = false;  // whatever is at the port now is what this output leads to
        return true;
    }
    bool OpenInput(unsigned index, const std::string&) override {
        if (m_state.failOpenInput)
            return false;
        m_state.inputOpen = true;
        m_state.openedInput = static_cast<int>(index);
        for (auto& message : m_state.arriveOnOpenInput)
            m_state.incoming.push_back(message);
        m_state.arriveOnOpenInput.clear();
        return true;
    }
    bool IsOutputOpen() const override { return m_state.outputOpen; }
    bool IsInputOpen() const override { return m_state.inputOpen; }
    void CloseOutput() override { m_state.outputOpen = false; }
    void CloseInput() override {
        m_state.inputOpen = false;
        m_state.incoming.clear();
    }
    bool SendMessage(const uint8_t* bytes, size_t count) override {
        const int call = m_sendCalls++;
        if (m_state.duringSend)
            m_state.duringSend();
        if (call == m_state.failSendAt || m_state.failSends ||
            std::find(m_state.alsoFailSendsAt.begin(), m_state.alsoFailSendsAt.end(), call) !=
                m_state.alsoFailSendsAt.end())
            return false;
        m_state.sent.emplace_back(bytes, bytes + count);
        if (count == 8 && bytes[4] == 0x7F && bytes[5] == 0x00) {
            for (auto& message : m_state.answerToWhoAmI)
                m_state.incoming.push_back(message);
            m_state.answerToWhoAmI.clear();
        }
        return true;
    }
    bool Flush() override { return true; }
    void EndSend() override {}
    SendFailure LastFailure() const override { return m_state.failure; }
    void DiscardInput() override { m_state.incoming.clear(); }
    bool DeviceGone() override { return m_state.outputOpen && m_state.deviceGone; }
    bool GetMessage(std::vector<uint8_t>& message) override {
        message.clear();
        if (!m_state.incoming.empty()) {
            message = m_state.incoming.front();
            m_state.incoming.pop_front();
        }
        return true;
    }

  private:
    State& m_state;
    int m_sendCalls = 0;
};

// The device's answer to WHO_AM_I: F0 00 01 74 <model> 64 00 00 <checksum> F7.
inline std::vector<uint8_t> WhoAmIAnswer(uint8_t model) {
    std::vector<uint8_t> answer{0xF0, 0x00, 0x01, 0x74, model, 0x64, 0x00, 0x00};
    uint8_t checksum = 0;
    for (uint8_t byte : answer)
        checksum ^= byte;
    answer.push_back(checksum & 0x7F);
    answer.push_back(0xF7);
    return answer;
}

// Connects a link over the fake layer to a device that reports `model`, then forgets the
// handshake's messages. True when the link connected.
inline bool ConnectFakeDevice(CDeviceLink& link, FakeMidiBackend::State& state, uint8_t model) {
    link.SetReplyTimeout(std::chrono::milliseconds(50));
    state.answerToWhoAmI = {WhoAmIAnswer(model)};
    const bool connected = link.Connect();
    state.sent.clear();
    return connected;
}
