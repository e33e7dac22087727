#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedPrompts.h"
#include "link/DeviceLink.h"
#include "link/MidiBackendFactory.h"

// A CDeviceLink over a real MIDI layer, with the backend kept at hand for its state (null, and no
// link, when the backend could not start).
template <class Backend>
struct LinkOver {
    explicit LinkOver(std::unique_ptr<Backend> owned) : backend(owned.get()) {
        if (owned)
            link = std::make_unique<CDeviceLink>(std::move(owned), prompts);
    }

    ScriptedPrompts prompts;
    Backend* backend = nullptr;  // owned by `link`
    std::unique_ptr<CDeviceLink> link;
};

// Over the backend the program itself picks: its own client on JACK.
struct ProgramLink : LinkOver<IMidiBackend> {
    ProgramLink() : LinkOver(CreateMidiBackend()) {}
};

inline const std::vector<uint8_t> WHO_AM_I_BYTES{0xF0, 0x00, 0x01, 0x74, 0x7F, 0x00, 0x7A, 0xF7};

// Equal byte runs, or where the first difference is (gtest would print megabytes).
inline ::testing::AssertionResult SameBytes(const std::vector<uint8_t>& expected,
                                            const std::vector<uint8_t>& actual) {
    const auto [e, a] =
        std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    if (e == expected.end() && a == actual.end())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "expected " << expected.size() << " bytes, got " << actual.size()
           << "; first difference at offset " << (e - expected.begin());
}

// `image` `times` times over, after the handshake that Connect sends.
inline std::vector<uint8_t> AfterHandshake(const std::vector<uint8_t>& followUp,
                                           const std::vector<uint8_t>& image, int times = 1) {
    std::vector<uint8_t> bytes = WHO_AM_I_BYTES;
    bytes.insert(bytes.end(), followUp.begin(), followUp.end());
    for (int i = 0; i < times; ++i)
        bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}
