/*
 * Runs a JACK client that counts, cycle by cycle, the events another client's output port sends.
 * Create opens the client and Start activates it, then waits while the process callback measures a
 * port buffer through a temporary port. Only after that may Watch connect the port whose events
 * Process counts for the pacer. The sending thread and the callback share atomics, and the
 * measured sizes are published by one of them.
 */
#include "JackSendWatch.h"

#include <thread>

namespace {}  // namespace

std::unique_ptr<JackSendWatch> JackSendWatch::Create(const JackLibrary& jack) {
    ClientPtr client(jack.client_open("Toneferry Send Watch", JackNoStartServer, nullptr),
                     ClientCloser{&jack});
    if (!client)
        return nullptr;
    std::unique_ptr<JackSendWatch> watch(new JackSendWatch(jack, std::move(client)));
    // When Start fails, destroying the watch closes the client as well.
    return watch->Start() ? std::move(watch) : nullptr;
}

std::vector<std::string> JackSendWatch::ConnectionsOf(const std::string& portName) const {
    std::vector<std::string> names;
    jack_port_t* port = m_jack.port_by_name(m_client.get(), portName.c_str());
    if (!port)
        return names;
    if (const char** connections = m_jack.port_get_all_connections(m_client.get(), port)) {
        for (const char** name = connections; *name; ++name)
            names.emplace_back(*name);
        m_jack.free(connections);
    }
    return names;
}

bool JackSendWatch::PortExists(const std::string& portName) const {
    return !ShutDown() && m_jack.port_by_name(m_client.get(), portName.c_str()) != nullptr;
}

void JackSendWatch::Watch(const std::string& outputPort) {
    // The flag follows the connection, so events sent before it is set go uncounted.
    if (m_jack.connect(m_client.get(), outputPort.c_str(), m_jack.port_name(m_watchPort)) == 0)
        m_watching = true;
}

bool JackSendWatch::Start() {
    jack_ringbuffer_t* ring = m_jack.ringbuffer_create(RTMIDI_JACK_RING_SIZE);
    if (!ring)
        return false;
    // A JACK ring holds less than its allocated size: asking for 1000 bytes allocates 1024 and
    // leaves 1023 usable. Hence a real ring is measured.
    const size_t ringCapacity = m_jack.ringbuffer_write_space(ring);
    m_jack.ringbuffer_free(ring);

    m_watchPort =
        m_jack.port_register(m_client.get(), "watch", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    m_probePort =
        m_jack.port_register(m_client.get(), "probe", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!m_watchPort || !m_probePort)
        return false;
    // JACK accepts callbacks only while the client is inactive, so both are set before activation.
    m_jack.set_process_callback(m_client.get(), &JackSendWatch::Process, this);
    m_jack.on_shutdown(m_client.get(), &JackSendWatch::OnShutdown, this);
    if (m_jack.activate(m_client.get()) != 0)
        return false;

    // The first cycles measure the port buffer; the probe port is dropped afterwards.
    const bool measured =
        JackPacer::WaitForCycles(*this, [&] { return m_probed.load(std::memory_order_acquire); });
    if (!measured)
        return false;
    // Process no longer touches this port once m_probed is set, so it can go while cycles run.
    m_jack.port_unregister(m_client.get(), m_probePort);
    m_limits = JackLimitsFromProbe(ringCapacity, m_probeEmpty, m_probeOverhead);
    return true;
}

int JackSendWatch::Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackSendWatch*>(arg);
    const JackLibrary& jack = self->m_jack;
    if (!self->m_probed.load(std::memory_order_relaxed)) {
        // The room left in an empty buffer, and after one event, gives the buffer's capacity
        // and the cost of an event header for the JACK in use.
        void* buffer = jack.port_get_buffer(self->m_probePort, frames);
        jack.midi_clear_buffer(buffer);
        constexpr size_t PROBE_EVENT = 16;
        const size_t empty = jack.midi_max_event_size(buffer);
        if (jack.midi_event_reserve(buffer, 0, PROBE_EVENT)) {
            const size_t after = jack.midi_max_event_size(buffer);
            self->m_probeEmpty = empty;
            // If 1000 bytes fit before and 972 after the 16-byte event, the overhead is 12. The
            // comparison keeps the unsigned subtraction from wrapping.
            self->m_probeOverhead = empty > after + PROBE_EVENT ? empty - after - PROBE_EVENT : 0;
        }
        jack.midi_clear_buffer(buffer);
        // Set even when the reservation failed, leaving both sizes 0, so Start doesn't wait for a
        // result that never comes.
        self->m_probed.store(true, std::memory_order_release);
    }
    if (self->m_watching) {
        void* buffer = jack.port_get_buffer(self->m_watchPort, frames);
        const uint32_t events = jack.midi_get_event_count(buffer);
        size_t bytes = 0;
        for (uint32_t i = 0; i < events; ++i) {
            jack_midi_event_t event;
            if (jack.midi_event_get(&event, buffer, i) == 0)
                bytes += event.size;
        }
        if (events > 0)
            self->m_counts.Count(events, self->m_limits.CostOf(bytes, events));
    }
    // Ending the cycle after counting lets a reader that sees the new cycle number also see its
    // events.
    self->m_counts.EndCycle();
    return 0;
}

void JackSendWatch::OnShutdown(void* arg) {
    static_cast<JackSendWatch*>(arg)->m_counts.ShutDown();
}
