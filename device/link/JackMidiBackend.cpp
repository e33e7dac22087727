#include "JackMidiBackend.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "SendProblems.h"

namespace {

constexpr const char* CLIENT_NAME = "Toneferry";
// Room for a few cycles' worth of output ahead of the process callback, and for the replies.
constexpr size_t OUTPUT_RING_SIZE = 128 * 1024;
constexpr size_t INPUT_RING_SIZE = 64 * 1024;
using LengthWord = uint32_t;
static_assert(sizeof(LengthWord) == JACK_LENGTH_WORD);
// Ahead of every incoming event in the input ring: its length and the cycle that read it.
struct InputHeader {
    LengthWord length;
    uint32_t unused;
    uint64_t cycle;
};
// Every JACK MIDI buffer carries a message this long; longer ones wait for the first cycle to
// learn the real room.
constexpr size_t ALWAYS_CARRIED = 1024;
// What a send waits after its last cycle for the news of a late cycle (see ConfirmDelivery): so
// many cycles, and at least so long after everything was taken.
constexpr uint64_t XRUN_NEWS_CYCLES = 2;
constexpr auto XRUN_NEWS_DELAY = std::chrono::milliseconds(100);

}  // namespace

std::unique_ptr<JackMidiBackend> JackMidiBackend::Create() {
    const JackLibrary* jack = JackLibrary::Get();
    if (!jack)
        return nullptr;
    ClientPtr client(jack->client_open(CLIENT_NAME, JackNoStartServer, nullptr),
                     ClientCloser{jack});
    if (!client)
        return nullptr;
    RingPtr outRing(jack->ringbuffer_create(OUTPUT_RING_SIZE), RingFreer{jack});
    RingPtr inRing(jack->ringbuffer_create(INPUT_RING_SIZE), RingFreer{jack});
    if (!outRing || !inRing)
        return nullptr;
    std::unique_ptr<JackMidiBackend> backend(
        new JackMidiBackend(*jack, std::move(client), std::move(outRing), std::move(inRing)));
    jack_client_t* handle = backend->m_client.get();
    if (jack->set_process_callback(handle, &JackMidiBackend::Process, backend.get()) != 0)
        return nullptr;
    jack->on_shutdown(handle, &JackMidiBackend::OnShutdown, backend.get());
    if (jack->set_xrun_callback(handle, &JackMidiBackend::OnXrun, backend.get()) != 0)
        return nullptr;
    return backend;
}

JackMidiBackend::JackMidiBackend(const JackLibrary& jack, ClientPtr client, RingPtr outRing,
                                 RingPtr inRing)
    : m_jack(jack),
      m_pacer(std::make_unique<JackPacer>(static_cast<IJackCycle&>(*this),
                                          jack.ringbuffer_write_space(outRing.get()))),
      m_outRing(std::move(outRing)),
      m_inRing(std::move(inRing)),
      m_client(std::move(client)) {}

JackMidiBackend::~JackMidiBackend() {
    // Stop the process callback before the rings and the pacer go.
    m_client.reset();
}

std::string JackMidiBackend::ClientName() const {
    return m_jack.get_client_name(m_client.get());
}

std::vector<std::string> JackMidiBackend::Ports(unsigned long flags) const {
    std::vector<std::string> names;
    if (m_counts.IsShutDown())
        return names;
    if (const char** ports =
            m_jack.get_ports(m_client.get(), nullptr, JACK_DEFAULT_MIDI_TYPE, flags)) {
        for (const char** name = ports; *name; ++name)
            names.emplace_back(*name);
        m_jack.free(ports);
    }
    return names;
}

// Like RtMidi: our output goes to the ports that take input, and the other way round.
std::vector<std::string> JackMidiBackend::OutputPortNames() {
    return Ports(JackPortIsInput);
}
std::vector<std::string> JackMidiBackend::InputPortNames() {
    return Ports(JackPortIsOutput);
}

bool JackMidiBackend::Activate() {
    if (!m_activated)
        m_activated = m_jack.activate(m_client.get()) == 0;
    return m_activated;
}

jack_port_t* JackMidiBackend::PreparePort(std::atomic<jack_port_t*>& slot, const std::string& name,
                                          unsigned long flags) {
    jack_port_t* port = slot.load(std::memory_order_acquire);
    if (!port) {
        port = m_jack.port_register(m_client.get(), name.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0);
        if (!port)
            return nullptr;
        slot.store(port, std::memory_order_release);
    }
    return Activate() ? port : nullptr;
}

bool JackMidiBackend::OpenOutput(unsigned index, const std::string& clientPortName) {
    CloseOutput();
    m_watch.ClearProblem();
    const std::vector<std::string> targets = OutputPortNames();
    if (index >= targets.size())
        return false;
    jack_port_t* port = PreparePort(m_outPort, clientPortName, JackPortIsOutput);
    if (!port ||
        m_jack.connect(m_client.get(), m_jack.port_name(port), targets[index].c_str()) != 0)
        return false;
    m_watch.Watch(targets[index]);
    m_outputOpen = true;
    return true;
}

bool JackMidiBackend::OpenInput(unsigned index, const std::string& clientPortName) {
    CloseInput();
    const std::vector<std::string> sources = InputPortNames();
    if (index >= sources.size())
        return false;
    jack_port_t* port = PreparePort(m_inPort, clientPortName, JackPortIsInput);
    if (!port ||
        m_jack.connect(m_client.get(), sources[index].c_str(), m_jack.port_name(port)) != 0)
        return false;
    m_inputDevicePort = sources[index];
    m_inputOpen = true;
    return true;
}

// The ports stay registered until the client closes, so the process callback never meets a
// port that is going away; closing only cuts the connection.
void JackMidiBackend::CloseOutput() {
    if (m_outputOpen && !m_counts.IsShutDown()) {
        m_jack.disconnect(m_client.get(), m_jack.port_name(m_outPort.load()),
                          m_watch.DevicePort().c_str());
    }
    m_outputOpen = false;
    m_watch.Watch({});
    DropWhatIsQueued();
}

void JackMidiBackend::DropWhatIsQueued() {
    if (m_jack.ringbuffer_read_space(m_outRing.get()) > 0)
        m_drop.store(true, std::memory_order_release);
}

void JackMidiBackend::CloseInput() {
    if (m_inputOpen && !m_counts.IsShutDown()) {
        m_jack.disconnect(m_client.get(), m_inputDevicePort.c_str(),
                          m_jack.port_name(m_inPort.load()));
    }
    m_inputOpen = false;
    m_inputDevicePort.clear();
    DiscardInput();
}

void JackMidiBackend::DiscardInput() {
    // The cycle under way, if any, may still be reading from a connection that is no longer
    // there: what it and the cycles before it read is dropped. The next cycle reads the ports as
    // they are now, and nothing sent after this call can be answered before it.
    m_inputFromCycle = m_counts.Cycles() + 2;
    m_joiner.Reset();
    std::vector<uint8_t> dropped;
    while (GetMessage(dropped) && !dropped.empty()) {
    }
}

bool JackMidiBackend::DeviceGone() {
    return m_outputOpen && m_watch.DeviceGone();
}

DeviceFinding JackMidiBackend::LookForDevice(const std::string& devicePort) {
    if (m_counts.IsShutDown())
        return DeviceFinding::ServerStopped;
    if (devicePort.empty())
        return DeviceFinding::There;
    if (!m_jack.port_by_name(m_client.get(), devicePort.c_str()))
        return DeviceFinding::PortGone;
    bool connected = false;
    if (const char** connections =
            m_jack.port_get_all_connections(m_client.get(), m_outPort.load())) {
        for (const char** name = connections; *name && !connected; ++name)
            connected = devicePort == *name;
        m_jack.free(connections);
    }
    // The server may have stopped while we looked.
    if (m_counts.IsShutDown())
        return DeviceFinding::ServerStopped;
    return connected ? DeviceFinding::There : DeviceFinding::Disconnected;
}

OutputResult JackMidiBackend::XrunsSinceTheSendBegan() const {
    if (m_xruns.load(std::memory_order_acquire) == m_xrunsBeforeSend)
        return OutputResult::Done();
    // The server reports an xrun when the device's port goes away or is disconnected too: then
    // that is the reason to give.
    return OutputResult::FailedUnlessDeviceGone(TEXT_OUTPUT_LOST, SendFailure::LateCycle);
}

bool JackMidiBackend::WaitForLargestEvent(size_t* largest) {
    const bool learnt = JackPacer::WaitForCycles(
        *this, [&] { return m_largestEvent.load(std::memory_order_acquire) > 0; });
    *largest = m_largestEvent.load(std::memory_order_acquire);
    return learnt;
}

bool JackMidiBackend::SendMessage(const uint8_t* bytes, size_t count) {
    const bool first = !m_watch.Sending();
    if (m_watch.Send(bytes, count))
        return true;
    // A send that fails on its first message has nothing queued of its own; what is there
    // belongs to an earlier send that ended without waiting, and still goes out.
    if (!first)
        DropWhatIsQueued();
    return false;
}

OutputResult JackMidiBackend::Write(const uint8_t* bytes, size_t count, bool beginsSend) {
    if (!m_outputOpen)
        return OutputResult::Failed();
    if (count == 0)
        return OutputResult::Done();
    // What a failed send left in the ring must be gone before anything new goes in.
    if (m_drop.load(std::memory_order_acquire) &&
        !JackPacer::WaitForCycles(*this, [&] { return !m_drop.load(std::memory_order_acquire); }))
        return OutputResult::FailedUnlessDeviceGone(TEXT_OUTPUT_LOST);
    if (beginsSend)
        m_xrunsBeforeSend = m_xruns.load(std::memory_order_acquire);
    if (OutputResult xruns = XrunsSinceTheSendBegan(); xruns.status != OutputResult::Status::Done)
        return xruns;
    if (count > ALWAYS_CARRIED) {
        size_t largest = 0;
        if (!WaitForLargestEvent(&largest))
            return OutputResult::FailedUnlessDeviceGone(TEXT_OUTPUT_LOST);
        if (count > largest)
            return OutputResult::Failed(MessageTooLargeText(count, largest));
    }
    if (!m_pacer->WaitForRoom(count)) {
        return OutputResult::FailedUnlessDeviceGone(
            count > m_pacer->LargestMessage()
                ? MessageTooLargeText(count, m_pacer->LargestMessage())
                : TEXT_OUTPUT_LOST);
    }
    // The pacer made sure the ring has room for the length word and the message; the callback
    // takes a message only once both are in.
    const LengthWord length = static_cast<LengthWord>(count);
    m_jack.ringbuffer_write(m_outRing.get(), reinterpret_cast<const char*>(&length),
                            sizeof(length));
    m_jack.ringbuffer_write(m_outRing.get(), reinterpret_cast<const char*>(bytes), count);
    m_pacer->HandedOver(count);
    return OutputResult::Done();
}

bool JackMidiBackend::Flush() {
    if (m_watch.Flush())
        return true;
    DropWhatIsQueued();
    return false;
}

OutputResult JackMidiBackend::Flush(bool beginsSend) {
    if (beginsSend)
        m_xrunsBeforeSend = m_xruns.load(std::memory_order_acquire);
    if (!m_activated)
        return OutputResult::Done();
    // Everything taken by the callback, and the cycle that took the last of it over.
    bool sent = m_pacer->WaitUntilSent();
    if (sent) {
        m_flushedAt = std::chrono::steady_clock::now();
        m_flushedCycle = m_lastTakeCycle.load(std::memory_order_acquire);
        sent = JackPacer::WaitForCycles(*this, [&] { return m_counts.Cycles() > m_flushedCycle; });
    }
    return sent ? XrunsSinceTheSendBegan() : OutputResult::Failed(TEXT_OUTPUT_LOST);
}

bool JackMidiBackend::ConfirmDelivery() {
    // The server tells of a cycle that came late through its own threads, after the cycle, and
    // on a busy machine that news lags behind the cycles.
    const bool waited = JackPacer::WaitForCycles(
        *this, [&] { return m_counts.Cycles() > m_flushedCycle + XRUN_NEWS_CYCLES; });
    std::this_thread::sleep_until(m_flushedAt + XRUN_NEWS_DELAY);
    if (m_watch.Confirm(waited ? XrunsSinceTheSendBegan() : OutputResult::Failed(TEXT_OUTPUT_LOST)))
        return true;
    DropWhatIsQueued();
    return false;
}

bool JackMidiBackend::GetMessage(std::vector<uint8_t>& message) {
    message.clear();
    if (m_counts.IsShutDown())
        return false;
    jack_ringbuffer_t* ring = m_inRing.get();
    for (;;) {
        InputHeader header{};
        const size_t available = m_jack.ringbuffer_read_space(ring);
        if (available < sizeof(header))
            return true;
        m_jack.ringbuffer_peek(ring, reinterpret_cast<char*>(&header), sizeof(header));
        if (available < sizeof(header) + header.length)
            return true;  // the rest of the event is on its way
        if (header.cycle < m_inputFromCycle) {
            m_jack.ringbuffer_read_advance(ring, sizeof(header) + header.length);
            continue;  // read before DiscardInput
        }
        m_jack.ringbuffer_read_advance(ring, sizeof(header));
        m_event.resize(header.length);
        m_jack.ringbuffer_read(ring, reinterpret_cast<char*>(m_event.data()), header.length);
        if (auto complete = m_joiner.Add(m_event.data(), m_event.size())) {
            message = std::move(*complete);
            return true;
        }
    }
}

int JackMidiBackend::Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackMidiBackend*>(arg);
    const uint64_t cycle = self->m_counts.Cycles() + 1;
    self->ProcessOutput(frames, cycle);
    self->ProcessInput(frames, cycle);
    self->m_counts.EndCycle();
    return 0;
}

void JackMidiBackend::ProcessOutput(jack_nframes_t frames, uint64_t cycle) {
    jack_port_t* port = m_outPort.load(std::memory_order_acquire);
    if (!port)
        return;
    void* buffer = m_jack.port_get_buffer(port, frames);
    m_jack.midi_clear_buffer(buffer);
    if (m_largestEvent.load(std::memory_order_relaxed) == 0)
        m_largestEvent.store(m_jack.midi_max_event_size(buffer), std::memory_order_release);

    jack_ringbuffer_t* ring = m_outRing.get();
    uint64_t events = 0;
    size_t bytes = 0;
    // The rest of a failed send is thrown away whole, and counted as taken so that the pacing
    // stays in step.
    const bool drop = m_drop.load(std::memory_order_acquire);
    for (;;) {
        LengthWord length = 0;
        const size_t available = m_jack.ringbuffer_read_space(ring);
        if (available < sizeof(length))
            break;
        m_jack.ringbuffer_peek(ring, reinterpret_cast<char*>(&length), sizeof(length));
        if (available < sizeof(length) + length)
            break;  // still being written
        if (drop) {
            m_jack.ringbuffer_read_advance(ring, sizeof(length) + length);
        } else {
            // What does not fit this cycle's buffer waits for the next one.
            if (length > m_jack.midi_max_event_size(buffer))
                break;
            jack_midi_data_t* event = m_jack.midi_event_reserve(buffer, 0, length);
            if (!event)
                break;
            m_jack.ringbuffer_read(ring, reinterpret_cast<char*>(&length), sizeof(length));
            m_jack.ringbuffer_read(ring, reinterpret_cast<char*>(event), length);
        }
        ++events;
        bytes += length;
    }
    if (drop)
        m_drop.store(false, std::memory_order_release);
    if (events > 0) {
        m_lastTakeCycle.store(cycle, std::memory_order_release);
        m_counts.Count(events, JackRingCost(bytes, events));
    }
}

void JackMidiBackend::ProcessInput(jack_nframes_t frames, uint64_t cycle) {
    jack_port_t* port = m_inPort.load(std::memory_order_acquire);
    if (!port)
        return;
    void* buffer = m_jack.port_get_buffer(port, frames);
    jack_ringbuffer_t* ring = m_inRing.get();
    const uint32_t count = m_jack.midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (m_jack.midi_event_get(&event, buffer, i) != 0 || event.size == 0)
            continue;
        const InputHeader header{static_cast<LengthWord>(event.size), 0, cycle};
        // A reader that falls this far behind loses the newest events, as RtMidi's queue does.
        if (m_jack.ringbuffer_write_space(ring) < sizeof(header) + event.size)
            break;
        m_jack.ringbuffer_write(ring, reinterpret_cast<const char*>(&header), sizeof(header));
        m_jack.ringbuffer_write(ring, reinterpret_cast<const char*>(event.buffer), event.size);
    }
}

void JackMidiBackend::OnShutdown(void* arg) {
    static_cast<JackMidiBackend*>(arg)->m_counts.ShutDown();
}

int JackMidiBackend::OnXrun(void* arg) {
    static_cast<JackMidiBackend*>(arg)->m_xruns.fetch_add(1, std::memory_order_release);
    return 0;
}
