#pragma once

#include <cstddef>
#include <string>

// What the MIDI backends tell the user when a send did not arrive whole.

inline const char* const TEXT_JACK_STOPPED =
    "The JACK server stopped. The file did not arrive whole.";
inline const char* const TEXT_OUTPUT_LOST =
    "The MIDI output did not carry every message. The file did not arrive whole.";
inline const char* const TEXT_PORT_STOPPED =
    "The MIDI port stopped taking data. The file did not arrive whole.";

inline std::string DeviceGoneText(const std::string& devicePort) {
    return "The AxeFX is gone: its MIDI port \"" + devicePort +
           "\" no longer exists. The file did not arrive whole.";
}

inline std::string DeviceDisconnectedText(const std::string& devicePort) {
    return "The AxeFX is no longer connected: nothing links the program to its MIDI port \"" +
           devicePort + "\". The file did not arrive whole.";
}

inline std::string MessageTooLargeText(size_t length, size_t largest) {
    return "A message of " + std::to_string(length) +
           " bytes is larger than the JACK MIDI port carries (" + std::to_string(largest) +
           " bytes at most). The file did not arrive whole.";
}
