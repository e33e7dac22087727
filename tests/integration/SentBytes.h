#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "FakeMidiBackend.h"
#include "ScriptedPrompts.h"
#include "link/DeviceLink.h"
#include "sender/SyxSender.h"

// What the sender puts on the wire for `image` on a device of `model`: the same send over a fake
// MIDI layer, recorded.
inline std::vector<uint8_t> AsSent(const std::vector<uint8_t>& image, uint8_t model) {
    FakeMidiBackend::State state;
    ScriptedPrompts prompts;
    CDeviceLink link(std::make_unique<FakeMidiBackend>(state), prompts);
    EXPECT_TRUE(ConnectFakeDevice(link, state, model));
    std::vector<uint8_t> copy = image;
    EXPECT_TRUE(SendSyxImage(link, copy, {CAB_BLOCK_1}));
    std::vector<uint8_t> wire;
    for (const std::vector<uint8_t>& message : state.sent)
        wire.insert(wire.end(), message.begin(), message.end());
    return wire;
}
