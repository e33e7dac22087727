#include "Simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <rtmidi/RtMidi.h>
#include <sound/asound.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "MessageSummary.h"
#include "link/MidiApis.h"
#include "sysex/Sysex.h"

namespace {

// Collects what RtMidi reports through its error callback: with a callback installed RtMidi
// throws nothing, and a JACK client that cannot reach its server only warns.
struct ErrorSink {
    std::atomic<bool> failed{false};
    std::string text;
    static void OnError(RtMidiError::Type type, const std::string& message, void* self) {
        auto* sink = static_cast<ErrorSink*>(self);
        if (type == RtMidiError::DEBUG_WARNING || sink->failed)
            return;
        sink->text = message;
        sink->failed = true;
    }
};

// Writes the whole buffer, retrying after signals and short writes.
bool WriteAll(int fd, const unsigned char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

SysexMessage WhoAmIAnswer(uint8_t model) {
    // Bytes 6-9 are not read by the program; a real device reports its firmware there.
    return BuildDeviceMessage(model, FN_REPLY, {0x00, 0x0D, 0x03, 0x00});
}

// Messages that the program must pass over while it waits for the answer: alternately one
// of the device's own with another function byte and a universal identity request.
SysexMessage UnrelatedMessage(uint8_t model, int index) {
    if (index % 2 == 1)
        return {SYSEX_START, 0x7E, 0x7F, 0x06, 0x01, SYSEX_END};
    return BuildDeviceMessage(model, 0x0E, {0x00, static_cast<uint8_t>(index & 0x7F)});
}

bool IsWhoAmI(const unsigned char* bytes, size_t count) {
    const SysexMessage whoAmI = BuildWhoAmI();
    return count == whoAmI.size() && std::memcmp(bytes, whoAmI.data(), count) == 0;
}

}  // namespace

Simulator::Simulator(SimOptions options) : m_options(std::move(options)) {}

Simulator::~Simulator() {
    Stop();
    if (m_recordFd >= 0)
        ::close(m_recordFd);
    if (m_rawmidiFd >= 0)
        ::close(m_rawmidiFd);
}

bool Simulator::OpenRawmidi(std::string& error) {
    m_rawmidiFd = ::open(m_options.rawmidiPath.c_str(), O_RDWR | O_CLOEXEC);
    if (m_rawmidiFd < 0) {
        error = "cannot open " + m_options.rawmidiPath + ": " + std::strerror(errno);
        return false;
    }
    // A USB gadget takes every packet the host sends at once and drops what its input buffer
    // cannot hold: a real device holds the host back instead. A large buffer keeps the loss
    // where the test looks for it, on the host's side.
    snd_rawmidi_params params{};
    params.stream = SNDRV_RAWMIDI_STREAM_INPUT;
    params.buffer_size = 1 << 20;
    params.avail_min = 1;
    params.no_active_sensing = 1;
    if (::ioctl(m_rawmidiFd, SNDRV_RAWMIDI_IOCTL_PARAMS, &params) < 0) {
        error = "cannot size the input buffer of " + m_options.rawmidiPath + ": " +
                std::strerror(errno);
        return false;
    }
    m_reader = std::thread(&Simulator::ReadRawmidi, this);
    return true;
}

void Simulator::ReadRawmidi() {
    std::vector<unsigned char> pending;
    auto queue = [&](size_t count) {
        {
            std::lock_guard lock(m_mutex);
            m_received.emplace_back(pending.begin(),
                                    pending.begin() + static_cast<std::ptrdiff_t>(count));
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
        m_wake.notify_all();
    };
    unsigned char buffer[4096];
    for (;;) {
        if (m_stopReading)
            break;
        pollfd poller{m_rawmidiFd, POLLIN, 0};
        const int ready = ::poll(&poller, 1, 50);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (poller.revents & (POLLERR | POLLHUP | POLLNVAL)))
            break;  // the node went away: the device was unplugged
        if (ready == 0)
            continue;
        const ssize_t got = ::read(m_rawmidiFd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            break;
        pending.insert(pending.end(), buffer, buffer + got);
        // Up to the last message end: what follows is a message still arriving.
        for (size_t end = pending.size(); end > 0; --end) {
            if (pending[end - 1] == SYSEX_END) {
                queue(end);
                break;
            }
        }
    }
    if (!pending.empty())
        queue(pending.size());
}

void Simulator::SendToProgram(const std::vector<unsigned char>& message) {
    if (m_rawmidiFd >= 0) {
        if (!WriteAll(m_rawmidiFd, message.data(), message.size()))
            std::cerr << "toneferry-sim: cannot send: " << std::strerror(errno) << '\n';
        return;
    }
    try {
        m_out->sendMessage(message.data(), message.size());
    } catch (const RtMidiError& e) {
        std::cerr << "toneferry-sim: cannot send: " << e.getMessage() << '\n';
    }
}

bool Simulator::Open(std::string& error) {
    if (!m_options.recordPath.empty()) {
        m_recordFd = ::open(m_options.recordPath.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (m_recordFd < 0) {
            error = "cannot open " + m_options.recordPath + ": " + std::strerror(errno);
            return false;
        }
    }

    if (!m_options.rawmidiPath.empty()) {
        if (!OpenRawmidi(error))
            return false;
        m_worker = std::thread(&Simulator::Work, this);
        m_responder = std::thread(&Simulator::Respond, this);
        return true;
    }

    std::string lastError = "no MIDI API is compiled into RtMidi";
    for (RtMidi::Api api : CandidateMidiApis()) {
        ErrorSink sink;
        std::unique_ptr<RtMidiIn> in;
        std::unique_ptr<RtMidiOut> out;
        try {
            // A large queue limit is irrelevant with a callback, but keeps RtMidi from
            // dropping anything in the moment before the callback is set.
            in = std::make_unique<RtMidiIn>(api, m_options.name + " In", 10000);
            in->setErrorCallback(&ErrorSink::OnError, &sink);
            out = std::make_unique<RtMidiOut>(api, m_options.name + " Out");
            out->setErrorCallback(&ErrorSink::OnError, &sink);
            in->ignoreTypes(false, true, true);
            in->setCallback(&Simulator::OnInput, this);
            in->openVirtualPort("MIDI In");
            out->openVirtualPort("MIDI Out");
        } catch (const RtMidiError& e) {
            lastError = RtMidi::getApiName(api) + ": " + e.getMessage();
            continue;
        }
        if (sink.failed) {
            lastError = RtMidi::getApiName(api) + ": " + sink.text;
            if (in)
                in->cancelCallback();
            continue;
        }
        in->setErrorCallback(nullptr, nullptr);
        out->setErrorCallback(nullptr, nullptr);
        m_in = std::move(in);
        m_out = std::move(out);
        break;
    }
    if (!m_in) {
        error = "cannot open the MIDI ports (" + lastError + ")";
        return false;
    }
    m_worker = std::thread(&Simulator::Work, this);
    m_responder = std::thread(&Simulator::Respond, this);
    return true;
}

void Simulator::Stop() {
    if (m_in) {
        // No callback runs once the port is closed, so the queue below is final.
        m_in->cancelCallback();
        m_in->closePort();
    }
    // The reader queues what it still holds before it ends, so the worker records it.
    m_stopReading = true;
    if (m_reader.joinable())
        m_reader.join();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    if (m_responder.joinable())
        m_responder.join();
    if (m_out)
        m_out->closePort();
    m_in.reset();
    m_out.reset();
}

void Simulator::OnInput(double, std::vector<unsigned char>* message, void* self) {
    auto* sim = static_cast<Simulator*>(self);
    if (message->empty())
        return;
    {
        std::lock_guard lock(sim->m_mutex);
        sim->m_received.push_back(*message);
    }
    sim->m_wake.notify_all();
}

void Simulator::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_received.empty(); });
        if (m_received.empty())
            return;  // stopping, and everything is recorded
        std::vector<unsigned char> bytes = std::move(m_received.front());
        m_received.pop_front();
        lock.unlock();

        if (m_recordFd >= 0 && !WriteAll(m_recordFd, bytes.data(), bytes.size()))
            std::cerr << "toneferry-sim: cannot write the record: " << std::strerror(errno) << '\n';
        // One event may hold several messages when a sender hands them over in one call.
        for (const auto& [offset, length] : SplitSysexMessages(bytes.data(), bytes.size())) {
            const unsigned char* message = bytes.data() + offset;
            ++m_count;
            if (!m_options.quiet)
                std::cout << '#' << m_count << ' ' << DescribeMessage(message, length) << std::endl;
            if (IsWhoAmI(message, length) && !m_options.neverAnswer)
                QueueAnswer();
        }
        lock.lock();
    }
}

void Simulator::QueueAnswer() {
    std::lock_guard lock(m_mutex);
    m_answersDue.push_back(std::chrono::steady_clock::now() + m_options.answerDelay);
    m_wake.notify_all();
}

void Simulator::Respond() {
    if (m_options.chatty) {
        Chat();
        return;
    }
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_answersDue.empty(); });
        if (m_stopping)
            return;
        const auto due = m_answersDue.front();
        if (m_wake.wait_until(lock, due, [this] { return m_stopping; }))
            return;
        m_answersDue.pop_front();
        lock.unlock();
        for (int i = 0; i < m_options.unrelatedBeforeAnswer; ++i)
            SendToProgram(UnrelatedMessage(m_options.model, i));
        SendToProgram(WhoAmIAnswer(m_options.model));
        if (m_options.secondAnswerModel)
            SendToProgram(WhoAmIAnswer(*m_options.secondAnswerModel));
        lock.lock();
    }
}

void Simulator::Chat() {
    constexpr auto TEMPO_INTERVAL = std::chrono::milliseconds(100);
    const SysexMessage tempo = BuildDeviceMessage(m_options.model, 0x10, {});
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, TEMPO_INTERVAL, [this] { return m_stopping; })) {
        lock.unlock();
        SendToProgram(tempo);
        lock.lock();
    }
}
