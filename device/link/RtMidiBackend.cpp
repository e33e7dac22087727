#include "RtMidiBackend.h"

#include "AlsaPacer.h"
#include "AxePort.h"
#include "CardOutput.h"
#include "MidiApis.h"
#include "ProcAsound.h"
#include "RawmidiOutput.h"
#include "SendProblems.h"
#include "SendWatch.h"

#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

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

// A sequencer handle of our own, for questions RtMidi does not ask.
struct SequencerCloser {
    void operator()(snd_seq_t* seq) const { snd_seq_close(seq); }
};
using Sequencer = std::unique_ptr<snd_seq_t, SequencerCloser>;

Sequencer OpenSequencer() {
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0)
        return nullptr;
    return Sequencer(seq);
}

// The sequencer's answers about a client and a port, freed with their owners.
using ClientInfo = std::unique_ptr<snd_seq_client_info_t, void (*)(snd_seq_client_info_t*)>;
using PortInfo = std::unique_ptr<snd_seq_port_info_t, void (*)(snd_seq_port_info_t*)>;

ClientInfo NewClientInfo() {
    snd_seq_client_info_t* info = nullptr;
    return ClientInfo(snd_seq_client_info_malloc(&info) == 0 ? info : nullptr,
                      snd_seq_client_info_free);
}

PortInfo NewPortInfo() {
    snd_seq_port_info_t* info = nullptr;
    return PortInfo(snd_seq_port_info_malloc(&info) == 0 ? info : nullptr, snd_seq_port_info_free);
}

// Whether the sequencer has, at the address that ends `portName`, a port of that very name as
// RtMidi writes it ("CLIENT:PORT C:P"). Two questions to the sequencer, where listing every
// port asks two for each: a send looks for its device every 50 ms. None when the name carries
// no address or the sequencer cannot be asked.
std::optional<bool> SequencerHasPort(snd_seq_t* seq, const std::string& portName) {
    const std::optional<SequencerAddress> address = SequencerAddressOf(portName);
    if (!address || !seq)
        return std::nullopt;
    const ClientInfo client = NewClientInfo();
    const PortInfo port = NewPortInfo();
    if (!client || !port)
        return std::nullopt;
    if (snd_seq_get_any_client_info(seq, address->client, client.get()) < 0 ||
        snd_seq_get_any_port_info(seq, address->client, address->port, port.get()) < 0)
        return false;
    const std::string name = std::string(snd_seq_client_info_get_name(client.get())) + ":" +
                             snd_seq_port_info_get_name(port.get()) + " " +
                             std::to_string(address->client) + ":" + std::to_string(address->port);
    return name == portName;
}

// The sound card behind ALSA sequencer client `client`, as the sequencer tells it; none for a
// software client (or when the sequencer cannot be asked).
std::optional<int> SequencerClientCard(int client) {
    const Sequencer seq = OpenSequencer();
    if (!seq)
        return std::nullopt;
    const ClientInfo info = NewClientInfo();
    if (!info || snd_seq_get_any_client_info(seq.get(), client, info.get()) < 0 ||
        snd_seq_client_info_get_card(info.get()) < 0)
        return std::nullopt;
    return snd_seq_client_info_get_card(info.get());
}

// The rawmidi output substream behind an ALSA sequencer port of a sound card's MIDI port: the
// sequencer tells the card of the port's client, /proc/asound the rest.
std::optional<RawmidiSubstream> FindRawmidiSubstream(const std::string& portName) {
    const std::optional<SequencerAddress> address = SequencerAddressOf(portName);
    if (!address)
        return std::nullopt;
    const std::optional<int> card = SequencerClientCard(address->client);
    if (!card)
        return std::nullopt;
    return ProcAsound().FindOutput(*card, address->port);
}

// The port of our sequencer client "RtMidi Output Client" that is connected to send to the
// device's port `device`: the sequencer lists who sends to it. None when it cannot be told.
std::optional<snd_seq_addr_t> OurSenderTo(snd_seq_t* seq, const SequencerAddress& device) {
    snd_seq_query_subscribe_t* query = nullptr;
    if (!seq || snd_seq_query_subscribe_malloc(&query) < 0)
        return std::nullopt;
    const std::unique_ptr<snd_seq_query_subscribe_t, void (*)(snd_seq_query_subscribe_t*)> owned(
        query, snd_seq_query_subscribe_free);
    const snd_seq_addr_t root{static_cast<unsigned char>(device.client),
                              static_cast<unsigned char>(device.port)};
    snd_seq_query_subscribe_set_root(query, &root);
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_WRITE);
    const ClientInfo client = NewClientInfo();
    if (!client)
        return std::nullopt;
    for (int index = 0;; ++index) {
        snd_seq_query_subscribe_set_index(query, index);
        if (snd_seq_query_port_subscribers(seq, query) < 0)
            return std::nullopt;
        const snd_seq_addr_t sender = *snd_seq_query_subscribe_get_addr(query);
        if (snd_seq_get_any_client_info(seq, sender.client, client.get()) < 0)
            continue;
        // The kernel tells the process of a client since Linux 4.17; before, the name must do.
        const int pid = snd_seq_client_info_get_pid(client.get());
        if (std::string(snd_seq_client_info_get_name(client.get())) == OUTPUT_CLIENT &&
            (pid < 0 || pid == getpid()))
            return sender;
    }
}

// Whether `sender` is still connected to send to `device`: the sequencer drops the connection
// when the device's port goes, and a port made again at the same address has none.
bool Subscribed(snd_seq_t* seq, const snd_seq_addr_t& sender, const SequencerAddress& device) {
    snd_seq_port_subscribe_t* subscription = nullptr;
    if (snd_seq_port_subscribe_malloc(&subscription) < 0)
        return true;  // cannot be told
    const std::unique_ptr<snd_seq_port_subscribe_t, void (*)(snd_seq_port_subscribe_t*)> owned(
        subscription, snd_seq_port_subscribe_free);
    const snd_seq_addr_t dest{static_cast<unsigned char>(device.client),
                              static_cast<unsigned char>(device.port)};
    snd_seq_port_subscribe_set_sender(subscription, &sender);
    snd_seq_port_subscribe_set_dest(subscription, &dest);
    return snd_seq_get_port_subscription(seq, subscription) == 0;
}

// The kernel's view of an ALSA output port: its transmitted-byte count and its buffer where
// there are.
class ProcAlsaOutput : public IAlsaOutput {
  public:
    explicit ProcAlsaOutput(std::optional<RawmidiSubstream> substream)
        : m_substream(std::move(substream)) {}

    RawmidiOutputState Look() const override {
        return m_substream ? ProcAsound::Look(*m_substream) : RawmidiOutputState{};
    }
    std::chrono::steady_clock::time_point Now() const override {
        return std::chrono::steady_clock::now();
    }
    void Pause() override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

  private:
    std::optional<RawmidiSubstream> m_substream;
};

void SayOnceThatAlsaSendsAreTimed(const std::string& portName) {
    static std::atomic<bool> said{false};
    if (said.exchange(true))
        return;
    std::cerr << "toneferry: the kernel publishes no transmit count for MIDI port \"" << portName
              << "\"; sending to it at MIDI wire speed (" << ALSA_ASSUMED_BYTES_PER_SECOND
              << " bytes/s, at most " << ALSA_OUTPUT_WINDOW << " bytes in flight)\n";
}

}  // namespace

// The backend's state, and its output as the send watch sees it.
struct RtMidiBackend::Impl : IWatchedOutput {
    std::unique_ptr<RtMidiOut> out;
    std::unique_ptr<RtMidiIn> in;
    // The input has been opened since `in` was made: the next open makes a new one, so that
    // nothing queued or on its way from the old connection reaches the new one.
    bool inUsed = false;
    // ALSA only, while the output is open. The name our sequencer port gets, and the rawmidi
    // output substream behind the device's port when it is a sound card's.
    std::string clientPortName;
    unsigned outputIndex = 0;  // of the device's port among the output ports, when last seen
    std::optional<RawmidiSubstream> substream;
    // While RtMidi's sequencer port is connected to the device's: the pacing, the device's port,
    // and our sequencer port connected to it.
    std::unique_ptr<ProcAlsaOutput> alsaOutput;
    std::unique_ptr<AlsaPacer> alsaPacer;  // reads `alsaOutput`, so it is destroyed first
    std::optional<SequencerAddress> deviceAddress;
    std::optional<snd_seq_addr_t> ourSender;

    // Watches the device's port (as the MIDI layer names it) during sends.
    SendWatch watch{*this};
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

    bool OnAlsa() const { return out && out->getCurrentApi() == RtMidi::LINUX_ALSA; }

    // On ALSA a sound card's port is there while the card we hold is alive (still the one we
    // opened), and, during a send through the sequencer, our connection to it; any other port
    // while the sequencer has it and our connection to it.
    DeviceFinding LookForDevice(const std::string& devicePort) override {
        if (devicePort.empty() || !OnAlsa())
            return DeviceFinding::There;
        if (card) {
            if (!card->Alive())
                return DeviceFinding::PortGone;
            // Connected (the sequencer opened for it) only during a send through the sequencer.
            if (ourSender && deviceAddress &&
                !Subscribed(lookSequencer.get(), *ourSender, *deviceAddress))
                return DeviceFinding::Disconnected;
            return DeviceFinding::There;
        }
        if (!lookSequencer)
            lookSequencer = OpenSequencer();
        std::optional<bool> there = SequencerHasPort(lookSequencer.get(), devicePort);
        if (!there) {
            const std::vector<std::string> names = PortNames(out.get());
            there = std::find(names.begin(), names.end(), devicePort) != names.end();
        }
        if (!*there)
            return DeviceFinding::PortGone;
        if (ourSender && deviceAddress &&
            !Subscribed(lookSequencer.get(), *ourSender, *deviceAddress))
            return DeviceFinding::Disconnected;
        return DeviceFinding::There;
    }
    // Makes `in` anew once it has been used; false when that fails.
    bool FreshInput();
    Sequencer lookSequencer;  // ALSA only, opened at the first look
    OutputResult Write(const uint8_t* bytes, size_t count, bool beginsSend) override;
    OutputResult Flush(bool beginsSend) override;

    // RtMidi's sequencer port: connects it to the device's port `portName`, at `index` of the
    // output ports, and sets up its pacing; writes to it, paced; waits until what it was given
    // has left; cuts the connection.
    bool ConnectSequencer(unsigned index, const std::string& portName);
    OutputResult SequencerWrite(const uint8_t* bytes, size_t count);
    OutputResult SequencerFlush();
    void DisconnectSequencer();

    // The sequencer's way to a sound card's port, for a send that finds the card's node busy.
    // Other ports may have come or gone since the output was opened: the device's port is
    // looked for by name when it is no longer at the index it had (RtMidi lists every port for
    // each name it gives).
    struct Route : ISequencerRoute {
        explicit Route(Impl& impl) : impl(impl) {}
        bool Connect() override {
            const std::string& portName = impl.watch.DevicePort();
            std::string there;
            try {
                there = impl.out->getPortName(impl.outputIndex);
            } catch (const RtMidiError&) {
            }
            if (there != portName) {
                const std::vector<std::string> names = PortNames(impl.out.get());
                const auto found = std::find(names.begin(), names.end(), portName);
                if (found == names.end())
                    return false;
                impl.outputIndex = static_cast<unsigned>(found - names.begin());
            }
            return impl.ConnectSequencer(impl.outputIndex, portName);
        }
        OutputResult Write(const uint8_t* bytes, size_t count) override {
            return impl.SequencerWrite(bytes, count);
        }
        OutputResult Flush() override { return impl.SequencerFlush(); }
        void Disconnect() override { impl.DisconnectSequencer(); }
        Impl& impl;
    };
    Route route{*this};
    // A sound card's port, while the output is open: the card held, and for each send its node
    // or, when that is busy, RtMidi's sequencer port. Declared last: ending a send under way
    // uses the rest.
    std::unique_ptr<CardOutput> card;
};

bool RtMidiBackend::Impl::FreshInput() {
    if (!inUsed)
        return in != nullptr;
    inUsed = false;
    const RtMidi::Api api = in->getCurrentApi();
    in.reset();
    try {
        in = std::make_unique<RtMidiIn>(api, INPUT_CLIENT, INPUT_QUEUE_LIMIT);
    } catch (const RtMidiError&) {
        return false;
    }
    in->setErrorCallback(&Impl::ErrorFlag::OnError, &inError);
    return true;
}

OutputResult RtMidiBackend::Impl::Write(const uint8_t* bytes, size_t count, bool) {
    return card ? card->Write(bytes, count) : SequencerWrite(bytes, count);
}

OutputResult RtMidiBackend::Impl::Flush(bool) {
    return card ? card->Flush() : SequencerFlush();
}

OutputResult RtMidiBackend::Impl::SequencerWrite(const uint8_t* bytes, size_t count) {
    if (!out)
        return OutputResult::Failed();
    if (count == 0)
        return OutputResult::Done();
    if (alsaPacer && !alsaPacer->WaitForRoom(count)) {
        // A port that takes nothing for so long is as good as gone: the device may have been
        // plugged out and in again under the same name, leaving our connection to nothing.
        return OutputResult::FailedUnlessDeviceGone(TEXT_PORT_STOPPED, SendFailure::DeviceLost);
    }
    try {
        out->sendMessage(bytes, count);
    } catch (const RtMidiError&) {
        return OutputResult::Failed();
    }
    if (alsaPacer)
        alsaPacer->HandedOver(count);
    return outError.Take() ? OutputResult::Failed() : OutputResult::Done();
}

OutputResult RtMidiBackend::Impl::SequencerFlush() {
    const bool sent = !alsaPacer || alsaPacer->WaitUntilSent();
    const bool error = outError.Take();
    if (!sent)
        return OutputResult::Failed(TEXT_OUTPUT_LOST, SendFailure::DeviceLost);
    return error ? OutputResult::Failed() : OutputResult::Done();
}

bool RtMidiBackend::Impl::ConnectSequencer(unsigned index, const std::string& portName) {
    outError.Take();
    try {
        out->openPort(index, clientPortName);
    } catch (const RtMidiError&) {
        return false;
    }
    if (outError.Take() || !out->isPortOpen())
        return false;
    if (!OnAlsa())
        return true;
    alsaOutput = std::make_unique<ProcAlsaOutput>(substream);
    alsaPacer = std::make_unique<AlsaPacer>(*alsaOutput);
    if (!alsaPacer->Counted())
        SayOnceThatAlsaSendsAreTimed(portName);
    deviceAddress = SequencerAddressOf(portName);
    if (!lookSequencer)
        lookSequencer = OpenSequencer();
    if (deviceAddress)
        ourSender = OurSenderTo(lookSequencer.get(), *deviceAddress);
    return true;
}

void RtMidiBackend::Impl::DisconnectSequencer() {
    if (out)
        out->closePort();
    alsaPacer.reset();
    alsaOutput.reset();
    deviceAddress.reset();
    ourSender.reset();
}

RtMidiBackend::RtMidiBackend(const std::vector<RtMidi::Api>& apis)
    : m_impl(std::make_unique<Impl>()) {
    for (RtMidi::Api api : apis) {
        // RtMidi's JACK output drops, without a word, a message that no longer fits its ring or
        // the cycle's port buffer: JACK goes through JackMidiBackend instead.
        if (api == RtMidi::UNIX_JACK)
            continue;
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

std::vector<std::string> RtMidiBackend::OutputPortNames() {
    return PortNames(m_impl->out.get());
}
std::vector<std::string> RtMidiBackend::InputPortNames() {
    return PortNames(m_impl->in.get());
}

bool RtMidiBackend::OpenOutput(unsigned index, const std::string& clientPortName) {
    if (!m_impl->out)
        return false;
    m_impl->watch.Watch({});
    m_impl->watch.ClearProblem();
    m_impl->clientPortName = clientPortName;
    m_impl->outputIndex = index;
    std::string target;
    try {
        target = m_impl->out->getPortName(index);
    } catch (const RtMidiError&) {
    }
    // A sound card's port: the card is held, and each send takes its rawmidi node when no other
    // program holds it (the kernel then takes the bytes as fast as the device does, with nothing
    // lost), or the sequencer for that send.
    if (m_impl->OnAlsa()) {
        m_impl->substream = FindRawmidiSubstream(target);
        std::unique_ptr<RawmidiCard> held;
        if (m_impl->substream)
            held = RawmidiCard::Open(SystemRawmidi(), m_impl->substream->card);
        if (held) {
            m_impl->watch.Watch(target);
            m_impl->card = std::make_unique<CardOutput>(
                std::move(held),
                RawmidiPort{m_impl->substream->card, m_impl->substream->device,
                            m_impl->substream->substream},
                m_impl->route);
            // Like a port connected for as long as it is open, one that cannot be had now does
            // not open.
            if (m_impl->card->CanSend())
                return true;
            CloseOutput();
            return false;
        }
    }
    // Any other port: RtMidi's sequencer port, connected for as long as the output is open.
    if (!m_impl->ConnectSequencer(index, target))
        return false;
    m_impl->watch.Watch(target);
    return true;
}

bool RtMidiBackend::OpenInput(unsigned index, const std::string& clientPortName) {
    if (!m_impl->FreshInput())
        return false;
    m_impl->inError.Take();
    m_impl->inUsed = true;
    try {
        m_impl->in->openPort(index, clientPortName);
        m_impl->in->ignoreTypes(false, true, true);
    } catch (const RtMidiError&) {
        return false;
    }
    return !m_impl->inError.Take() && m_impl->in->isPortOpen();
}

bool RtMidiBackend::IsOutputOpen() const {
    return m_impl->card || (m_impl->out && m_impl->out->isPortOpen());
}
bool RtMidiBackend::IsInputOpen() const {
    return m_impl->in && m_impl->in->isPortOpen();
}

void RtMidiBackend::CloseOutput() {
    // A send under way ends first, letting go of the node or the connection.
    m_impl->card.reset();
    m_impl->DisconnectSequencer();
    m_impl->substream.reset();
    m_impl->watch.Watch({});
}

void RtMidiBackend::CloseInput() {
    if (m_impl->in)
        m_impl->in->closePort();
    DiscardInput();
}

void RtMidiBackend::DiscardInput() {
    std::vector<uint8_t> dropped;
    while (GetMessage(dropped) && !dropped.empty()) {
    }
}

bool RtMidiBackend::DeviceGone() {
    return IsOutputOpen() && m_impl->watch.DeviceGone();
}

bool RtMidiBackend::SendMessage(const uint8_t* bytes, size_t count) {
    if (m_impl->watch.Send(bytes, count))
        return true;
    // The send ends here, and the rest of it never goes out.
    if (m_impl->card)
        m_impl->card->Abandon();
    return false;
}

bool RtMidiBackend::Flush() {
    // The send ends here either way; the card's output has let go of the port already.
    if (m_impl->watch.Flush())
        return true;
    if (m_impl->card)
        m_impl->card->Abandon();
    return false;
}

void RtMidiBackend::EndSend() {
    // What the send handed over goes out now, not with the next send; a card's port is let go
    // of once it has.
    if (m_impl->card)
        m_impl->card->EndSend();
    m_impl->watch.EndSend();
}

std::string RtMidiBackend::SendProblem() const {
    return m_impl->watch.Problem();
}

SendFailure RtMidiBackend::LastFailure() const {
    return m_impl->watch.Failure();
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

std::vector<RtMidi::Api> CandidateMidiApis(const char* sequencer) {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    if (const char* forced = std::getenv("TONEFERRY_MIDI_API")) {
        const RtMidi::Api api = RtMidi::getCompiledApiByName(forced);
        if (api != RtMidi::UNSPECIFIED)
            return {api};
    }
    std::vector<RtMidi::Api> order;
    for (RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
        if (api == RtMidi::LINUX_ALSA && access(sequencer, R_OK | W_OK) != 0)
            continue;
        for (RtMidi::Api have : compiled)
            if (have == api)
                order.push_back(api);
    }
    return order;
}
