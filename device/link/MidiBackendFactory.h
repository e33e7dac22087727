#pragma once

#include <memory>

#include "MidiBackend.h"

// The program's MIDI layer. The systems of CandidateMidiApis are tried in order, and the first
// that starts and lists a port whose name contains "AXE" is kept; when none lists one, the
// first that started. ALSA goes through RtMidiBackend, JACK through JackMidiBackend. When
// nothing starts, the backend lists no ports.
std::unique_ptr<IMidiBackend> CreateMidiBackend();
