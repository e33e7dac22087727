#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

// libjack for JackMidiBackend, the program's own JACK client, taken from the copy that RtMidi has
// already loaded: the program links RtMidi only, so libjack is there exactly when RtMidi has it.
struct JackLibrary {
    decltype(&::jack_client_open) client_open = nullptr;
    decltype(&::jack_client_close) client_close = nullptr;
    decltype(&::jack_activate) activate = nullptr;
    decltype(&::jack_get_client_name) get_client_name = nullptr;
    decltype(&::jack_set_process_callback) set_process_callback = nullptr;
    decltype(&::jack_on_shutdown) on_shutdown = nullptr;
    decltype(&::jack_set_xrun_callback) set_xrun_callback = nullptr;
    decltype(&::jack_port_register) port_register = nullptr;
    decltype(&::jack_port_get_buffer) port_get_buffer = nullptr;
    decltype(&::jack_port_by_name) port_by_name = nullptr;
    decltype(&::jack_port_name) port_name = nullptr;
    decltype(&::jack_port_get_all_connections) port_get_all_connections = nullptr;
    decltype(&::jack_connect) connect = nullptr;
    decltype(&::jack_disconnect) disconnect = nullptr;
    decltype(&::jack_get_ports) get_ports = nullptr;
    decltype(&::jack_free) free = nullptr;
    decltype(&::jack_midi_get_event_count) midi_get_event_count = nullptr;
    decltype(&::jack_midi_event_get) midi_event_get = nullptr;
    decltype(&::jack_midi_clear_buffer) midi_clear_buffer = nullptr;
    decltype(&::jack_midi_event_reserve) midi_event_reserve = nullptr;
    decltype(&::jack_midi_max_event_size) midi_max_event_size = nullptr;
    decltype(&::jack_ringbuffer_create) ringbuffer_create = nullptr;
    decltype(&::jack_ringbuffer_write_space) ringbuffer_write_space = nullptr;
    decltype(&::jack_ringbuffer_free) ringbuffer_free = nullptr;
    decltype(&::jack_ringbuffer_write) ringbuffer_write = nullptr;
    decltype(&::jack_ringbuffer_read) ringbuffer_read = nullptr;
    decltype(&::jack_ringbuffer_peek) ringbuffer_peek = nullptr;
    decltype(&::jack_ringbuffer_read_space) ringbuffer_read_space = nullptr;
    decltype(&::jack_ringbuffer_read_advance) ringbuffer_read_advance = nullptr;

    // Null when libjack is not there or lacks one of the functions.
    static const JackLibrary* Get();
};
