#pragma once

// A device link over the fake MIDI layer, connected to a device that reports a chosen model.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "ByteStrings.h"
#include "FakeMidiBackend.h"
#include "ScriptedPrompts.h"
#include "link/DeviceLink.h"

namespace bytes {

using ::WhoAmIAnswer;

}  // namespace bytes

struct LinkHarness {
    // Declared before the link: the link's destructor still sends through them.
    FakeMidiBackend::State state;
    ScriptedPrompts prompts;
    CDeviceLink link;
    // SendMessage calls the handshake made; the fake counts failSendAt from the first call.
    int handshakeSends = 0;

    explicit LinkHarness(uint8_t model) : link(std::make_unique<FakeMidiBackend>(state), prompts) {
        link.SetReplyTimeout(std::chrono::milliseconds(50));
        state.answerToWhoAmI = {bytes::WhoAmIAnswer(model)};
        EXPECT_TRUE(link.Connect());
        EXPECT_EQ(link.Model(), model);
        handshakeSends = static_cast<int>(state.sent.size());
        state.sent.clear();
    }

    // Makes the n-th message sent from now on (counted from 0) fail in the MIDI layer. Assumes
    // no send has failed so far, so every call made is in `state.sent`.
    void FailSendFromNow(int n) {
        state.failSendAt = handshakeSends + static_cast<int>(state.sent.size()) + n;
    }

    // Makes the SendMessage calls `calls` from now on (counted from 0, failed ones included)
    // fail in the MIDI layer, taken for `kind`. Assumes no send has failed so far.
    void FailSendsFromNow(const std::vector<int>& calls, SendFailure kind) {
        const int now = handshakeSends + static_cast<int>(state.sent.size());
        state.alsoFailSendsAt.clear();
        for (int call : calls)
            state.alsoFailSendsAt.push_back(now + call);
        state.failure = kind;
    }

    // Everything sent since the handshake, as one run of bytes.
    bytes::Bytes SentBytes() const {
        bytes::Bytes all;
        for (const auto& message : state.sent)
            all.insert(all.end(), message.begin(), message.end());
        return all;
    }
};
