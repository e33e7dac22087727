#include "RtMidiBackend.h"

#include "MidiApis.h"

#include <dlfcn.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

constexpr const char* OUTPUT_CLIENT = "RtMidi Output Client";
constexpr const char* INPUT_CLIENT = "RtMidi Input Client";
constexpr unsigned INPUT_QUEUE_LIMIT = 100;

bool HasAxePort(RtMidi& ports) {
    const unsigned count = ports.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        if (ports.getPortName(i).find("AXE") != std::string::npos)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// libjack, taken from the copy that RtMidi has already loaded: the program links RtMidi only,
// and this way the pacing talks to exactly the JACK library that RtMidi sends through.
struct JackLibrary {
    decltype(&::jack_client_open) client_open = nullptr;
    decltype(&::jack_client_close) client_close = nullptr;
    decltype(&::jack_activate) activate = nullptr;
    decltype(&::jack_set_process_callback) set_process_callback = nullptr;
    decltype(&::jack_on_shutdown) on_shutdown = nullptr;
    decltype(&::jack_port_register) port_register = nullptr;
    decltype(&::jack_port_unregister) port_unregister = nullptr;
    decltype(&::jack_port_get_buffer) port_get_buffer = nullptr;
    decltype(&::jack_port_by_name) port_by_name = nullptr;
    decltype(&::jack_port_name) port_name = nullptr;
    decltype(&::jack_port_get_all_connections) port_get_all_connections = nullptr;
    decltype(&::jack_connect) connect = nullptr;
    decltype(&::jack_free) free = nullptr;
    decltype(&::jack_midi_get_event_count) midi_get_event_count = nullptr;
    decltype(&::jack_midi_event_get) midi_event_get = nullptr;
    decltype(&::jack_midi_clear_buffer) midi_clear_buffer = nullptr;
    decltype(&::jack_midi_event_reserve) midi_event_reserve = nullptr;
    decltype(&::jack_midi_max_event_size) midi_max_event_size = nullptr;
    decltype(&::jack_ringbuffer_create) ringbuffer_create = nullptr;
    decltype(&::jack_ringbuffer_write_space) ringbuffer_write_space = nullptr;
    decltype(&::jack_ringbuffer_free) ringbuffer_free = nullptr;

    // Null when libjack is not there or lacks one of the functions.
    static const JackLibrary* Get() {
        static const std::optional<JackLibrary> library = Load();
        return library ? &*library : nullptr;
    }

  private:
    static std::optional<JackLibrary> Load() {
        void* handle = dlopen("libjack.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            handle = dlopen("libjack.so.0", RTLD_NOW);
        if (!handle)
            return std::nullopt;
        JackLibrary jack;
        bool complete = true;
        auto resolve = [&](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
            complete = complete && function;
        };
        resolve(jack.client_open, "jack_client_open");
        resolve(jack.client_close, "jack_client_close");
        resolve(jack.activate, "jack_activate");
        resolve(jack.set_process_callback, "jack_set_process_callback");
        resolve(jack.on_shutdown, "jack_on_shutdown");
        resolve(jack.port_register, "jack_port_register");
        resolve(jack.port_unregister, "jack_port_unregister");
        resolve(jack.port_get_buffer, "jack_port_get_buffer");
        resolve(jack.port_by_name, "jack_port_by_name");
        resolve(jack.port_name, "jack_port_name");
        resolve(jack.port_get_all_connections, "jack_port_get_all_connections");
        resolve(jack.connect, "jack_connect");
        resolve(jack.free, "jack_free");
        resolve(jack.midi_get_event_count, "jack_midi_get_event_count");
        resolve(jack.midi_event_get, "jack_midi_event_get");
        resolve(jack.midi_clear_buffer, "jack_midi_clear_buffer");
        resolve(jack.midi_event_reserve, "jack_midi_event_reserve");
        resolve(jack.midi_max_event_size, "jack_midi_max_event_size");
        resolve(jack.ringbuffer_create, "jack_ringbuffer_create");
        resolve(jack.ringbuffer_write_space, "jack_ringbuffer_write_space");
        resolve(jack.ringbuffer_free, "jack_ringbuffer_free");
        // The handle stays open: RtMidi keeps the library loaded for the whole run anyway.
        if (!complete)
            return std::nullopt;
        return jack;
    }
};

// RtMidi's JACK output ring (JACK_RINGBUFFER_SIZE in RtMidi 5) and the length word that RtMidi
// writes ahead of every message in it.
constexpr size_t RTMIDI_JACK_RING_SIZE = 16384;
constexpr size_t RTMIDI_JACK_LENGTH_WORD = sizeof(int);
// What jackd2 gives when the limits cannot be learnt: a 32 KB MIDI port buffer with a 36-byte
// header and 12 bytes per event.
constexpr size_t JACKD2_EVENT_OVERHEAD = 12;
constexpr size_t JACKD2_PORT_CAPACITY = 32768 - 36;

constexpr auto POLL_INTERVAL = std::chrono::microseconds(100);
// No JACK cycle for this long: the server has stopped or our client was thrown out.
constexpr auto STALL_LIMIT = std::chrono::seconds(2);
// How long the watch must see nothing more before messages still missing count as lost.
constexpr auto LOSS_GRACE = std::chrono::milliseconds(250);

struct JackClientCloser {
    const JackLibrary* jack;
    void operator()(jack_client_t* client) const { jack->client_close(client); }
};
using JackClientPtr = std::unique_ptr<jack_client_t, JackClientCloser>;

// Paces RtMidi's JACK output. It runs a JACK client of its own next to RtMidi's, whose process
// callback counts the cycles and, once connected to RtMidi's output port, sees every event that
// RtMidi put into the port in that cycle.
//
// Two limits apply to what RtMidi's process callback can take in one cycle: the ring (a message
// costs its length plus the length word) and the port buffer (a message costs its length plus
// the event header). The process callback empties the ring of complete messages in one go and
// drops what no longer fits the port buffer, and it keeps taking messages that are written while
// it runs. So a message may be written only when everything not yet taken, itself included, fits
// both limits: then no cycle can ever take more than fits.
class JackPacer {
  public:
    static std::unique_ptr<JackPacer> Create(const JackLibrary& jack) {
        JackClientPtr client(jack.client_open("Toneferry Send Watch", JackNoStartServer, nullptr),
                             JackClientCloser{&jack});
        if (!client)
            return nullptr;
        std::unique_ptr<JackPacer> pacer(new JackPacer(jack, std::move(client)));
        return pacer->Start() ? std::move(pacer) : nullptr;
    }

    ~JackPacer() = default;  // closing the client stops the process callback first
    JackPacer(const JackPacer&) = delete;
    JackPacer& operator=(const JackPacer&) = delete;

    // Full names of the ports connected to `portName` right now.
    std::vector<std::string> ConnectionsOf(const std::string& portName) const {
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

    // Connects the watch to RtMidi's output port. Nothing may have been sent through it yet.
    bool Watch(const std::string& outputPort) {
        if (m_jack.connect(m_client.get(), outputPort.c_str(), m_jack.port_name(m_watchPort)) != 0)
            return false;
        m_watching = true;
        return true;
    }
    bool Watching() const { return m_watching; }

    // The longest message that RtMidi's JACK output carries at all.
    size_t LargestMessage() const { return m_ringCapacity - RTMIDI_JACK_LENGTH_WORD; }

    // Waits until a message of `count` bytes can be written. False when earlier messages were
    // lost or JACK stopped running cycles.
    bool WaitForRoom(size_t count) {
        const Cost cost = CostOf(count);
        return Wait([&](uint64_t cycle, const Seen& seen) {
            if (m_watching) {
                return m_written.ring - seen.ring + cost.ring <= m_ringCapacity &&
                       m_written.port - seen.port + cost.port <= m_portCapacity;
            }
            // Without the watch, the messages that one process call takes were all written
            // within the three cycles (as our callback counts them) around it.
            Cost recent{};
            for (const Usage& usage : m_recent) {
                if (usage.cycle + 2 >= cycle) {
                    recent.ring += usage.ring;
                    recent.port += usage.port;
                }
            }
            return recent.ring + cost.ring <= m_ringCapacity &&
                   recent.port + cost.port <= m_portCapacity;
        });
    }

    // Books a message that was just handed to RtMidi.
    void HandedOver(size_t count) {
        const Cost cost = CostOf(count);
        m_written.ring += cost.ring;
        m_written.port += cost.port;
        ++m_written.events;
        m_lastWriteCycle = m_cycles.load(std::memory_order_acquire);
        Usage* slot = std::find_if(m_recent.begin(), m_recent.end(),
                                   [&](const Usage& u) { return u.cycle == m_lastWriteCycle; });
        if (slot == m_recent.end()) {
            slot =
                std::min_element(m_recent.begin(), m_recent.end(),
                                 [](const Usage& a, const Usage& b) { return a.cycle < b.cycle; });
            *slot = Usage{m_lastWriteCycle, 0, 0};
        }
        slot->ring += cost.ring;
        slot->port += cost.port;
    }

    // Waits until RtMidi has put everything handed over into the port. False when some of it was
    // lost or JACK stopped running cycles.
    bool WaitUntilSent() {
        return Wait([&](uint64_t cycle, const Seen& seen) {
            if (m_watching)
                return seen.events == m_written.events;
            // RtMidi's process call in the cycle after the one in which our callback first ran
            // after the write has taken it; it has finished once the cycle after that begins.
            return cycle >= m_lastWriteCycle + 3;
        });
    }

  private:
    struct Cost {
        size_t ring = 0;
        size_t port = 0;
    };
    struct Seen {
        uint64_t events = 0;
        size_t ring = 0;
        size_t port = 0;
    };
    struct Written : Seen {};
    struct Usage {
        uint64_t cycle = 0;
        size_t ring = 0;
        size_t port = 0;
    };

    JackPacer(const JackLibrary& jack, JackClientPtr client)
        : m_jack(jack), m_client(std::move(client)) {}

    Cost CostOf(size_t count) const {
        return {count + RTMIDI_JACK_LENGTH_WORD, count + m_eventOverhead};
    }

    bool Start() {
        jack_ringbuffer_t* ring = m_jack.ringbuffer_create(RTMIDI_JACK_RING_SIZE);
        if (!ring)
            return false;
        m_ringCapacity = m_jack.ringbuffer_write_space(ring);
        m_jack.ringbuffer_free(ring);

        m_watchPort = m_jack.port_register(m_client.get(), "watch", JACK_DEFAULT_MIDI_TYPE,
                                           JackPortIsInput, 0);
        m_probePort = m_jack.port_register(m_client.get(), "probe", JACK_DEFAULT_MIDI_TYPE,
                                           JackPortIsOutput, 0);
        if (!m_watchPort || !m_probePort)
            return false;
        m_jack.set_process_callback(m_client.get(), &JackPacer::Process, this);
        m_jack.on_shutdown(m_client.get(), &JackPacer::OnShutdown, this);
        if (m_jack.activate(m_client.get()) != 0)
            return false;

        // The first cycles measure the port buffer; the probe port is dropped afterwards.
        const bool measured =
            Wait([&](uint64_t, const Seen&) { return m_probed.load(std::memory_order_acquire); });
        if (!measured)
            return false;
        m_jack.port_unregister(m_client.get(), m_probePort);
        if (m_probeOverhead > 0 && m_probeEmpty > m_probeOverhead) {
            m_eventOverhead = m_probeOverhead;
            m_portCapacity = m_probeEmpty + m_probeOverhead;
        } else {
            m_eventOverhead = JACKD2_EVENT_OVERHEAD;
            m_portCapacity = JACKD2_PORT_CAPACITY;
        }
        return true;
    }

    // Polls until `ready` holds. Notices lost messages (which also resynchronises the
    // bookkeeping, so that the next image starts afresh) and a stalled server.
    template <typename Ready>
    bool Wait(Ready ready) {
        uint64_t lastCycle = m_cycles.load(std::memory_order_acquire);
        auto lastProgress = std::chrono::steady_clock::now();
        uint64_t lastSeenEvents = m_seenEvents.load(std::memory_order_acquire);
        auto lastSeenChange = lastProgress;
        for (;;) {
            if (m_shutdown.load(std::memory_order_acquire))
                return false;
            // The cycle count is published after the counts of seen events, so reading it
            // first gives counts at least as new as the cycle.
            const uint64_t cycle = m_cycles.load(std::memory_order_acquire);
            const Seen seen{m_seenEvents.load(std::memory_order_acquire),
                            m_seenRing.load(std::memory_order_acquire),
                            m_seenPort.load(std::memory_order_acquire)};
            const auto now = std::chrono::steady_clock::now();
            if (seen.events != lastSeenEvents) {
                lastSeenEvents = seen.events;
                lastSeenChange = now;
            }
            if (m_watching && seen.events != m_written.events && cycle >= m_lastWriteCycle + 3 &&
                now - lastSeenChange > LOSS_GRACE) {
                // RtMidi's process call has run since our last write (see WaitUntilSent), yet
                // not all of it reached the port, and nothing more has arrived for a while: RtMidi
                // dropped it. (On a loaded machine JACK may skip RtMidi's client for a cycle or
                // two while ours runs; the grace keeps that from passing for a loss.)
                static_cast<Seen&>(m_written) = seen;
                return false;
            }
            if (ready(cycle, seen))
                return true;
            if (cycle != lastCycle) {
                lastCycle = cycle;
                lastProgress = now;
            } else if (now - lastProgress > STALL_LIMIT) {
                return false;
            }
            std::this_thread::sleep_for(POLL_INTERVAL);
        }
    }

    // The JACK process thread: no locks, no allocation.
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackPacer*>(arg);
        const JackLibrary& jack = self->m_jack;
        if (!self->m_probed.load(std::memory_order_relaxed)) {
            // The room left in an empty buffer, and after one event, gives the buffer's
            // capacity and the cost of an event header for the JACK in use.
            void* buffer = jack.port_get_buffer(self->m_probePort, frames);
            jack.midi_clear_buffer(buffer);
            constexpr size_t PROBE_EVENT = 16;
            const size_t empty = jack.midi_max_event_size(buffer);
            if (jack.midi_event_reserve(buffer, 0, PROBE_EVENT)) {
                const size_t after = jack.midi_max_event_size(buffer);
                self->m_probeEmpty = empty;
                self->m_probeOverhead =
                    empty > after + PROBE_EVENT ? empty - after - PROBE_EVENT : 0;
            }
            jack.midi_clear_buffer(buffer);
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
            if (events > 0) {
                const size_t eventOverhead = self->m_eventOverhead;
                self->m_seenRing.fetch_add(bytes + events * RTMIDI_JACK_LENGTH_WORD,
                                           std::memory_order_release);
                self->m_seenPort.fetch_add(bytes + events * eventOverhead,
                                           std::memory_order_release);
                self->m_seenEvents.fetch_add(events, std::memory_order_release);
            }
        }
        self->m_cycles.fetch_add(1, std::memory_order_release);
        return 0;
    }

    static void OnShutdown(void* arg) {
        static_cast<JackPacer*>(arg)->m_shutdown.store(true, std::memory_order_release);
    }

    const JackLibrary& m_jack;
    jack_port_t* m_watchPort = nullptr;
    jack_port_t* m_probePort = nullptr;

    // Set before the watch is connected and read-only afterwards.
    size_t m_ringCapacity = RTMIDI_JACK_RING_SIZE - 1;
    size_t m_eventOverhead = JACKD2_EVENT_OVERHEAD;
    size_t m_portCapacity = JACKD2_PORT_CAPACITY;
    std::atomic<bool> m_watching{false};

    // Written by the process thread.
    std::atomic<bool> m_probed{false};
    size_t m_probeEmpty = 0;     // published by m_probed
    size_t m_probeOverhead = 0;  // published by m_probed
    std::atomic<uint64_t> m_cycles{0};
    std::atomic<uint64_t> m_seenEvents{0};
    std::atomic<size_t> m_seenRing{0};
    std::atomic<size_t> m_seenPort{0};
    std::atomic<bool> m_shutdown{false};

    // The sending thread's bookkeeping.
    Written m_written;
    uint64_t m_lastWriteCycle = 0;
    std::array<Usage, 3> m_recent{};

    // Last: closing the client (deactivating it) must come before anything above goes away.
    JackClientPtr m_client;
};

}  // namespace

struct RtMidiBackend::Impl {
    explicit Impl(JackPacing pacing) : pacing(pacing) {}

    std::unique_ptr<RtMidiOut> out;
    std::unique_ptr<RtMidiIn> in;
    JackPacing pacing;
    // JACK only, while the output is open.
    std::unique_ptr<JackPacer> pacer;
    // Set by RtMidi's error callbacks: with a callback installed RtMidi throws nothing, and its
    // warnings never throw anyway, so this is how problems are seen. One flag per direction, so
    // that a problem of the input (which stays open and unread) never fails a send.
    struct ErrorFlag {
        std::atomic<bool> raised{false};
        static void OnError(RtMidiError::Type type, const std::string&, void* self) {
            if (type != RtMidiError::DEBUG_WARNING)
                static_cast<ErrorFlag*>(self)->raised = true;
        }
        bool Take() { return raised.exchange(false); }
    };
    ErrorFlag outError;
    ErrorFlag inError;

    bool OnJack() const { return out && out->getCurrentApi() == RtMidi::UNIX_JACK; }
};

RtMidiBackend::RtMidiBackend(JackPacing pacing) : m_impl(std::make_unique<Impl>(pacing)) {
    for (RtMidi::Api api : CandidateMidiApis()) {
        try {
            auto out = std::make_unique<RtMidiOut>(api, OUTPUT_CLIENT);
            auto in = std::make_unique<RtMidiIn>(api, INPUT_CLIENT, INPUT_QUEUE_LIMIT);
            const bool axe = HasAxePort(*out) || HasAxePort(*in);
            if (!m_impl->out || axe) {
                m_impl->out = std::move(out);
                m_impl->in = std::move(in);
            }
            if (axe)
                break;
        } catch (const RtMidiError&) {
            // This API cannot run here (no ALSA sequencer, say): try the next one.
        }
    }
    if (m_impl->out) {
        m_impl->out->setErrorCallback(&Impl::ErrorFlag::OnError, &m_impl->outError);
        m_impl->in->setErrorCallback(&Impl::ErrorFlag::OnError, &m_impl->inError);
    }
}

RtMidiBackend::~RtMidiBackend() = default;

std::string RtMidiBackend::ApiName() const {
    return m_impl->out ? RtMidi::getApiName(m_impl->out->getCurrentApi()) : std::string();
}

RtMidiBackend::JackPacing RtMidiBackend::ActivePacing() const {
    return m_impl->pacer && m_impl->pacer->Watching() ? JackPacing::Watched : JackPacing::PerCycle;
}

namespace {

std::vector<std::string> PortNames(RtMidi* ports) {
    std::vector<std::string> names;
    if (!ports)
        return names;
    try {
        const unsigned count = ports->getPortCount();
        for (unsigned i = 0; i < count; ++i)
            names.push_back(ports->getPortName(i));
    } catch (const RtMidiError&) {
    }
    return names;
}

}  // namespace

std::vector<std::string> RtMidiBackend::OutputPortNames() {
    return PortNames(m_impl->out.get());
}
std::vector<std::string> RtMidiBackend::InputPortNames() {
    return PortNames(m_impl->in.get());
}

bool RtMidiBackend::OpenOutput(unsigned index, const std::string& clientPortName) {
    if (!m_impl->out)
        return false;
    m_impl->outError.Take();
    std::string target;
    std::vector<std::string> before;
    if (m_impl->OnJack()) {
        if (const JackLibrary* jack = JackLibrary::Get())
            m_impl->pacer = JackPacer::Create(*jack);
        try {
            target = m_impl->out->getPortName(index);
        } catch (const RtMidiError&) {
        }
        if (m_impl->pacer)
            before = m_impl->pacer->ConnectionsOf(target);
    }
    try {
        m_impl->out->openPort(index, clientPortName);
    } catch (const RtMidiError&) {
        return false;
    }
    if (m_impl->outError.Take() || !m_impl->out->isPortOpen())
        return false;

    if (m_impl->pacer && m_impl->pacing == JackPacing::Watched) {
        // RtMidi has just connected its new port to the device's port; that new connection is
        // the port to watch. Anything but exactly one new connection leaves per-cycle pacing.
        std::vector<std::string> added = m_impl->pacer->ConnectionsOf(target);
        std::erase_if(added, [&](const std::string& name) {
            return std::find(before.begin(), before.end(), name) != before.end();
        });
        if (added.size() == 1)
            m_impl->pacer->Watch(added.front());
    }
    return true;
}

bool RtMidiBackend::OpenInput(unsigned index, const std::string& clientPortName) {
    if (!m_impl->in)
        return false;
    m_impl->inError.Take();
    try {
        m_impl->in->openPort(index, clientPortName);
        m_impl->in->ignoreTypes(false, true, true);
    } catch (const RtMidiError&) {
        return false;
    }
    return !m_impl->inError.Take() && m_impl->in->isPortOpen();
}

bool RtMidiBackend::IsOutputOpen() const {
    return m_impl->out && m_impl->out->isPortOpen();
}
bool RtMidiBackend::IsInputOpen() const {
    return m_impl->in && m_impl->in->isPortOpen();
}

void RtMidiBackend::CloseOutput() {
    if (m_impl->out)
        m_impl->out->closePort();
    m_impl->pacer.reset();
}

void RtMidiBackend::CloseInput() {
    if (m_impl->in)
        m_impl->in->closePort();
}

bool RtMidiBackend::SendMessage(const uint8_t* bytes, size_t count) {
    if (!m_impl->out)
        return false;
    if (count == 0)
        return true;
    if (m_impl->OnJack()) {
        JackPacer* pacer = m_impl->pacer.get();
        const size_t largest =
            pacer ? pacer->LargestMessage() : RTMIDI_JACK_RING_SIZE - 1 - RTMIDI_JACK_LENGTH_WORD;
        // RtMidi would return without a word and the message would never leave.
        if (count > largest)
            return false;
        if (pacer && !pacer->WaitForRoom(count))
            return false;
    }
    try {
        m_impl->out->sendMessage(bytes, count);
    } catch (const RtMidiError&) {
        return false;
    }
    if (m_impl->pacer)
        m_impl->pacer->HandedOver(count);
    return !m_impl->outError.Take();
}

bool RtMidiBackend::Flush() {
    const bool sent = !m_impl->pacer || m_impl->pacer->WaitUntilSent();
    return !m_impl->outError.Take() && sent;
}

bool RtMidiBackend::GetMessage(std::vector<uint8_t>& message) {
    message.clear();
    if (!m_impl->in)
        return false;
    try {
        m_impl->in->getMessage(&message);
    } catch (const RtMidiError&) {
        return false;
    }
    return !m_impl->inError.Take();
}

std::vector<RtMidi::Api> CandidateMidiApis() {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    if (const char* forced = std::getenv("TONEFERRY_MIDI_API")) {
        const RtMidi::Api api = RtMidi::getCompiledApiByName(forced);
        if (api != RtMidi::UNSPECIFIED)
            return {api};
    }
    std::vector<RtMidi::Api> order;
    for (RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
        for (RtMidi::Api have : compiled)
            if (have == api)
                order.push_back(api);
    }
    return order;
}
