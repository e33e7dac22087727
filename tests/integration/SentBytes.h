#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Arrivals.h"
#include "FakeMidiBackend.h"
#include "ScriptedPrompts.h"
#include "link/DeviceLink.h"
#include "sender/SyxSender.h"

// What the sender puts on the wire for `image` on a device of `model`, send by send: the same
// send over a fake MIDI layer, recorded. The last send is the image itself (an IR's cab
// selections come before it).
inline std::vector<ExpectedSend> AsSentSends(const std::vector<uint8_t>& image, uint8_t model,
                                             const SendOptions& options = {CAB_BLOCK_1}) {
    FakeMidiBackend::State state;
    ScriptedPrompts prompts;
    // Where each send ends in state.sent. Before the link, which sends its closing message as
    // it goes.
    std::vector<size_t> ends;
    CDeviceLink link(std::make_unique<FakeMidiBackend>(state), prompts);
    EXPECT_TRUE(ConnectFakeDevice(link, state, model));
    // Every Send tells its progress after each message, the last time with all of it.
    link.SetProgressListener([&](size_t sent, size_t total) {
        if (sent == total)
            ends.push_back(state.sent.size());
    });
    std::vector<uint8_t> copy = image;
    EXPECT_TRUE(SendSyxImage(link, copy, options));
    std::vector<ExpectedSend> sends;
    size_t message = 0;
    for (size_t end : ends) {
        std::vector<uint8_t> bytes;
        for (; message < end; ++message)
            bytes.insert(bytes.end(), state.sent[message].begin(), state.sent[message].end());
        sends.push_back(PlainSend(std::move(bytes)));
    }
    if (!sends.empty())
        sends.back().image = true;
    return sends;
}

// The same, all sends in one run of bytes.
inline std::vector<uint8_t> AsSent(const std::vector<uint8_t>& image, uint8_t model) {
    std::vector<uint8_t> wire;
    for (const ExpectedSend& send : AsSentSends(image, model))
        wire.insert(wire.end(), send.bytes.begin(), send.bytes.end());
    return wire;
}
