#pragma once

#include <cstddef>
#include <string>

// What the MIDI backends tell the user when their output did not carry a send whole. What a look
// for the device finds is told by SendWatch.

inline const char* const TEXT_OUTPUT_LOST =
    "The MIDI output did not carry every message. The file did not arrive whole.";
inline const char* const TEXT_PORT_STOPPED =
    "The MIDI port stopped taking data. The file did not arrive whole.";

inline std::string MessageTooLargeText(size_t length, size_t largest) {
    return "A message of " + std::to_string(length) +
           " bytes is larger than the JACK MIDI port carries (" + std::to_string(largest) +
           " bytes at most). The file did not arrive whole.";
}
