#pragma once

#include <rtmidi/RtMidi.h>

#include <vector>

// The MIDI systems to try, in order: TONEFERRY_MIDI_API=alsa|jack forces one; otherwise ALSA,
// then JACK, as far as RtMidi was built with them. ALSA is tried unasked only when its sequencer
// device (`sequencer`) can be opened: without one, the ALSA library prints its failure on
// standard error at every start.
std::vector<RtMidi::Api> CandidateMidiApis(const char* sequencer = "/dev/snd/seq");
