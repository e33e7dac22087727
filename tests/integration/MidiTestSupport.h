#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ScriptedPrompts.h"
#include "SimulatorProcess.h"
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

// A simulator of `model` and a link of type `Link` connected to it, and what should arrive.
template <class Link>
class Connected {
  public:
    template <class... LinkArguments>
    explicit Connected(uint8_t model, LinkArguments&&... arguments)
        : sim({.model = model}),
          real(std::forward<LinkArguments>(arguments)...),
          followUp({0xF0, 0x00, 0x01, 0x74, model, 0x08,
                    static_cast<uint8_t>((model ^ 0x8D) & 0x7F), 0xF7}) {}

    ::testing::AssertionResult Connect() {
        if (!sim.Start())
            return ::testing::AssertionFailure() << sim.Error();
        if (!real.link)
            return ::testing::AssertionFailure() << "the MIDI backend did not start";
        if (!real.link->Connect())
            return ::testing::AssertionFailure() << "Connect failed";
        return ::testing::AssertionSuccess();
    }

    // Everything the simulator should have once `image` went out `times` times.
    ::testing::AssertionResult Received(const std::vector<uint8_t>& image, int times = 1) {
        using namespace std::chrono_literals;
        const std::vector<uint8_t> expected = AfterHandshake(followUp, image, times);
        // A generous time-out: a slow machine may fall behind the JACK cycles now and then.
        if (!sim.WaitForRecordedSize(expected.size(), 60s))
            return ::testing::AssertionFailure() << "only " << sim.RecordedSize() << " of "
                                                 << expected.size() << " bytes arrived";
        std::this_thread::sleep_for(100ms);  // anything extra would show up now
        return SameBytes(expected, sim.RecordedBytes());
    }

    SimulatorProcess sim;
    Link real;
    std::vector<uint8_t> followUp;  // the handshake's second message for `model`
};
