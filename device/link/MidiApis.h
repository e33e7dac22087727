#pragma once

#include <rtmidi/RtMidi.h>

#include <vector>

// The MIDI systems to try, in order: TONEFERRY_MIDI_API=alsa|jack forces one; otherwise ALSA,
// then JACK, as far as RtMidi was built with them.
std::vector<RtMidi::Api> CandidateMidiApis();
