#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// How the simulated device behaves; filled from the command line.
struct SimOptions {
    // Model byte of the WHO_AM_I answer (03 Axe-Fx II, 06 XL, 07 XL+, or any data byte).
    uint8_t model = 0x03;
    // Time between receiving WHO_AM_I and sending the answer.
    std::chrono::milliseconds answerDelay{0};
    // Never answer WHO_AM_I (a device with old firmware, or a different device).
    bool neverAnswer = false;
    // Send a tempo message every 100 ms and never answer WHO_AM_I (a busy unit that ignores
    // the program).
    bool chatty = false;
    // Unrelated SysEx messages sent ahead of each answer.
    int unrelatedBeforeAnswer = 0;
    // A second WHO_AM_I answer after each one, naming this model (a unit that answers twice,
    // or two units behind one port); none when empty.
    std::optional<uint8_t> secondAnswerModel;
    // Every received message is appended here byte for byte; empty: no record.
    std::string recordPath;
    // Client name; the device is found by "AXE" in its port names.
    std::string name = "AXE-FX II Sim";
    // Print "ready" on its own line once the ports are open.
    bool printReady = false;
    // No line per received message.
    bool quiet = false;
    // Play the device on this raw MIDI node (the device side of a USB MIDI gadget, say) instead
    // of opening MIDI ports of its own; empty: ports.
    std::string rawmidiPath;
};

enum class SimCommand { Run, Help, Version, Error };

// Reads the command line into `options`. On Error, `error` says what is wrong.
SimCommand ParseSimOptions(int argc, const char* const* argv, SimOptions& options,
                           std::string& error);

// The text printed by --help.
std::string SimUsage(const std::string& program);

// The line printed by --version.
std::string SimVersion();
