/*
 * Fills one table of function pointers from libjack at run time, with dlopen and dlsym. Get runs
 * Load on its first call and keeps the outcome for the rest of the run. Later callers share that
 * same table, or the same null.
 */
#include "JackLibrary.h"

#include <dlfcn.h>

#include <optional>
#include <type_traits>

namespace {

std::optional<JackLibrary> Load() {
    // RTLD_NOLOAD finds a copy already in the process and returns null rather than load one; the
    // second dlopen then loads it.
    void* handle = dlopen("libjack.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        handle = dlopen("libjack.so.0", RTLD_NOW);
    if (!handle)
        return std::nullopt;
    JackLibrary jack;
    bool complete = true;
    auto resolve = [&](auto& function, const char* name) {
        // dlsym gives a void pointer and the cast takes its type from the field, so a name paired
        // with the wrong field still compiles.
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        // One missing symbol keeps this false through the later calls, so a partly filled table
        // never leaves Load.
        complete = complete && function;
    };
    resolve(jack.client_open, "jack_client_open");
    resolve(jack.client_close, "jack_client_close");
    resolve(jack.activate, "jack_activate");
    resolve(jack.get_client_name, "jack_get_client_name");
    resolve(jack.set_process_callback, "jack_set_process_callback");
    resolve(jack.on_shutdown, "jack_on_shutdown");
    resolve(jack.set_xrun_callback, "jack_set_xrun_callback");
    resolve(jack.port_register, "jack_port_register");
    resolve(jack.port_get_buffer, "jack_port_get_buffer");
    resolve(jack.port_by_name, "jack_port_by_name");
    resolve(jack.port_name, "jack_port_name");
    resolve(jack.port_get_all_connections, "jack_port_get_all_connections");
    resolve(jack.connect, "jack_connect");
    resolve(jack.disconnect, "jack_disconnect");
    resolve(jack.get_ports, "jack_get_ports");
    resolve(jack.free, "jack_free");
    resolve(jack.midi_get_event_count, "jack_midi_get_event_count");
    resolve(jack.midi_event_get, "jack_midi_event_get");
    resolve(jack.midi_clear_buffer, "jack_midi_clear_buffer");
    resolve(jack.midi_event_reserve, "jack_midi_event_reserve");
    resolve(jack.midi_max_event_size, "jack_midi_max_event_size");
    resolve(jack.ringbuffer_create, "jack_ringbuffer_create");
    resolve(jack.ringbuffer_write_space, "jack_ringbuffer_write_space");
    resolve(jack.ringbuffer_free, "jack_ringbuffer_free");
    resolve(jack.ringbuffer_write, "jack_ringbuffer_write");
    resolve(jack.ringbuffer_read, "jack_ringbuffer_read");
    resolve(jack.ringbuffer_peek, "jack_ringbuffer_peek");
    resolve(jack.ringbuffer_read_space, "jack_ringbuffer_read_space");
    resolve(jack.ringbuffer_read_advance, "jack_ringbuffer_read_advance");
    // The handle stays open: RtMidi keeps the library loaded for the whole run anyway.
    if (!complete)
        return std::nullopt;
    return jack;
}

}  // namespace

const JackLibrary* JackLibrary::Get() {
    // Initialised once even when threads race here; a failed load is remembered and not tried
    // again.
    static const std::optional<JackLibrary> library = Load();
    return library ? &*library : nullptr;
}
