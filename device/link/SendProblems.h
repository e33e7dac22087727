#pragma once

#include <cstddef>
#include <string>

// What the MIDI backends tell the user when their output did not carry a send whole. What a look
// for the device finds is told by SendWatch.

inline const char* const TEXT_OUTPUT_LOST =
    "The MIDI output did not carry every message. The file did not arrive whole.";
inline const char* const TEXT_PORT_STOPPED =
    "The MIDI port stopped taking data. The file did not arrive whole.";

// A send that found the node of the device's card held by another program, and the sequencer
// could not reach the port either (that program holds the node for itself, as amidi does).
inline const char* const TEXT_PORT_BUSY =
    "Another program holds the AxeFX's MIDI port for itself. Send again once it has let go of "
    "it. Nothing was sent.";
inline const char* const TEXT_PORT_NOT_OPENED =
    "The AxeFX's MIDI port could not be opened. Nothing was sent.";

inline std::string MessageTooLargeText(size_t length, size_t largest) {
    return "A message of " + std::to_string(length) +
           " bytes is larger than the JACK MIDI port carries (" + std::to_string(largest) +
           " bytes at most). The file did not arrive whole.";
}
