#include "RtMidiBackend.h"

#include <rtmidi/RtMidi.h>

#include <atomic>
#include <cstdlib>

namespace {

constexpr const char* OUTPUT_CLIENT = "RtMidi Output Client";
constexpr const char* INPUT_CLIENT = "RtMidi Input Client";
constexpr unsigned INPUT_QUEUE_LIMIT = 100;

bool HasAxePort(RtMidi& ports) {
    const unsigned count = ports.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        if (ports.getPortName(i).find("AXE") != std::string::npos) return true;
    }
    return false;
}

std::vector<RtMidi::Api> CandidateApis() {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    if (const char* forced = std::getenv("TONEFERRY_MIDI_API")) {
        const RtMidi::Api api = RtMidi::getCompiledApiByName(forced);
        if (api != RtMidi::UNSPECIFIED) return {api};
    }
    std::vector<RtMidi::Api> order;
    for (RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
        for (RtMidi::Api have : compiled)
            if (have == api) order.push_back(api);
    }
    return order;
}

}  // namespace

struct RtMidiBackend::Impl {
    std::unique_ptr<RtMidiOut> out;
    std::unique_ptr<RtMidiIn> in;
    // Set by RtMidi's error callback: warnings never throw, so this is how they are seen.
    std::atomic<bool> problem{false};

    static void OnError(RtMidiError::Type type, const std::string&, void* self) {
        if (type != RtMidiError::DEBUG_WARNING) static_cast<Impl*>(self)->problem = true;
    }

    bool TakeProblem() { return problem.exchange(false); }
};

RtMidiBackend::RtMidiBackend() : m_impl(std::make_unique<Impl>()) {
    for (RtMidi::Api api : CandidateApis()) {
        try {
            auto out = std::make_unique<RtMidiOut>(api, OUTPUT_CLIENT);
            auto in = std::make_unique<RtMidiIn>(api, INPUT_CLIENT, INPUT_QUEUE_LIMIT);
            const bool axe = HasAxePort(*out) || HasAxePort(*in);
            if (!m_impl->out || axe) {
                m_impl->out = std::move(out);
                m_impl->in = std::move(in);
            }
            if (axe) break;
        } catch (const RtMidiError&) {
            // This API cannot run here (no ALSA sequencer, say): try the next one.
        }
    }
    if (m_impl->out) {
        m_impl->out->setErrorCallback(&Impl::OnError, m_impl.get());
        m_impl->in->setErrorCallback(&Impl::OnError, m_impl.get());
    }
}

RtMidiBackend::~RtMidiBackend() = default;

std::string RtMidiBackend::ApiName() const {
    return m_impl->out ? RtMidi::getApiName(m_impl->out->getCurrentApi()) : std::string();
}

namespace {

std::vector<std::string> PortNames(RtMidi* ports) {
    std::vector<std::string> names;
    if (!ports) return names;
    try {
        const unsigned count = ports->getPortCount();
        for (unsigned i = 0; i < count; ++i) names.push_back(ports->getPortName(i));
    } catch (const RtMidiError&) {
    }
    return names;
}

}  // namespace

std::vector<std::string> RtMidiBackend::OutputPortNames() { return PortNames(m_impl->out.get()); }
std::vector<std::string> RtMidiBackend::InputPortNames() { return PortNames(m_impl->in.get()); }

bool RtMidiBackend::OpenOutput(unsigned index, const std::string& clientPortName) {
    if (!m_impl->out) return false;
    m_impl->TakeProblem();
    try {
        m_impl->out->openPort(index, clientPortName);
    } catch (const RtMidiError&) {
        return false;
    }
    return !m_impl->TakeProblem() && m_impl->out->isPortOpen();
}

bool RtMidiBackend::OpenInput(unsigned index, const std::string& clientPortName) {
    if (!m_impl->in) return false;
    m_impl->TakeProblem();
    try {
        m_impl->in->openPort(index, clientPortName);
        m_impl->in->ignoreTypes(false, true, true);
    } catch (const RtMidiError&) {
        return false;
    }
    return !m_impl->TakeProblem() && m_impl->in->isPortOpen();
}

bool RtMidiBackend::IsOutputOpen() const { return m_impl->out && m_impl->out->isPortOpen(); }
bool RtMidiBackend::IsInputOpen() const { return m_impl->in && m_impl->in->isPortOpen(); }

void RtMidiBackend::CloseOutput() {
    if (m_impl->out) m_impl->out->closePort();
}

void RtMidiBackend::CloseInput() {
    if (m_impl->in) m_impl->in->closePort();
}

bool RtMidiBackend::SendMessage(const uint8_t* bytes, size_t count) {
    if (!m_impl->out) return false;
    try {
        m_impl->out->sendMessage(bytes, count);
    } catch (const RtMidiError&) {
        return false;
    }
    return !m_impl->TakeProblem();
}

bool RtMidiBackend::Flush() { return !m_impl->TakeProblem(); }

bool RtMidiBackend::GetMessage(std::vector<uint8_t>& message) {
    message.clear();
    if (!m_impl->in) return false;
    try {
        m_impl->in->getMessage(&message);
    } catch (const RtMidiError&) {
        return false;
    }
    return true;
}
