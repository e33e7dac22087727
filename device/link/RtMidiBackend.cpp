#include "RtMidiBackend.h"

#include "AxePort.h"
#include "JackLibrary.h"
#include "JackPacer.h"
#include "JackSendWatch.h"
#include "MidiApis.h"

#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

constexpr const char* OUTPUT_CLIENT = "RtMidi Output Client";
constexpr const char* INPUT_CLIENT = "RtMidi Input Client";
constexpr unsigned INPUT_QUEUE_LIMIT = 100;

// Appends the name of every port to `names`; RtMidi's exceptions reach the caller.
void ListPortNames(RtMidi& ports, std::vector<std::string>& names) {
    const unsigned count = ports.getPortCount();
    for (unsigned i = 0; i < count; ++i)
        names.push_back(ports.getPortName(i));
}

bool HasAxePort(RtMidi& ports) {
    std::vector<std::string> names;
    ListPortNames(ports, names);
    return FindAxePort(names) >= 0;
}

std::vector<std::string> PortNames(RtMidi* ports) {
    std::vector<std::string> names;
    if (!ports)
        return names;
    try {
        ListPortNames(*ports, names);
    } catch (const RtMidiError&) {
    }
    return names;
}

}  // namespace

struct RtMidiBackend::Impl {
    explicit Impl(JackPacing pacing) : pacing(pacing) {}

    std::unique_ptr<RtMidiOut> out;
    std::unique_ptr<RtMidiIn> in;
    JackPacing pacing;
    // JACK only, while the output is open: our watch client and the pacing that it feeds.
    std::unique_ptr<JackSendWatch> watch;
    std::unique_ptr<JackPacer> pacer;  // reads `watch`, so it is destroyed first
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
    return m_impl->watch && m_impl->watch->Watching() ? JackPacing::Watched : JackPacing::PerCycle;
}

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
        if (const JackLibrary* jack = JackLibrary::Get()) {
            m_impl->pacer.reset();
            m_impl->watch = JackSendWatch::Create(*jack);
            if (m_impl->watch)
                m_impl->pacer =
                    std::make_unique<JackPacer>(*m_impl->watch, m_impl->watch->Limits());
        }
        try {
            target = m_impl->out->getPortName(index);
        } catch (const RtMidiError&) {
        }
        if (m_impl->watch)
            before = m_impl->watch->ConnectionsOf(target);
    }
    try {
        m_impl->out->openPort(index, clientPortName);
    } catch (const RtMidiError&) {
        return false;
    }
    if (m_impl->outError.Take() || !m_impl->out->isPortOpen())
        return false;

    if (m_impl->watch && m_impl->pacing == JackPacing::Watched) {
        // RtMidi has just connected its new port to the device's port; that new connection is
        // the port to watch. Anything but exactly one new connection leaves per-cycle pacing.
        std::vector<std::string> added = m_impl->watch->ConnectionsOf(target);
        std::erase_if(added, [&](const std::string& name) {
            return std::find(before.begin(), before.end(), name) != before.end();
        });
        if (added.size() == 1)
            m_impl->watch->Watch(added.front());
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
    m_impl->watch.reset();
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
        // A message longer than the ring holds would never leave, and RtMidi would not say so.
        const bool room = m_impl->pacer ? m_impl->pacer->WaitForRoom(count)
                                        : count <= JackLimits{}.LargestMessage();
        if (!room)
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
