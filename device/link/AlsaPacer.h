#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Pacing of RtMidi's ALSA output. RtMidi hands every message to the ALSA sequencer at once, and
// the kernel's sequencer-to-rawmidi bridge writes it into the port's output buffer (4,096 bytes
// by default). When that buffer is full the bridge drops the event without telling anyone, so
// the bytes handed over and not yet transmitted must never exceed the buffer.
//
// What has been transmitted comes from the kernel where it publishes it: the "Tx bytes" count
// of the rawmidi output substream under /proc/asound/cardN/midiD. That count also grows with
// the bytes of any other program sending to the same port, which would pass for ours; so while
// the substream is open the kernel's own view of its buffer ("Buffer size", "Avail") is read
// too, and the pacer takes whichever of the two shows more bytes waiting. Where there is no
// count at all (a software port, or a port whose card cannot be told), the pacer assumes MIDI
// wire speed, 3,125 bytes a second, which no MIDI device is slower than.
//
// The rules read the kernel through IAlsaOutput, which the backend implements over /proc and
// unit tests implement with a counter and a clock of their own.

// The room of the bridge's output buffer that the pacer allows itself to fill.
constexpr size_t ALSA_OUTPUT_WINDOW = 4096;
// The rate assumed where the kernel publishes no count: 31,250 baud, 10 bits a byte.
constexpr size_t ALSA_ASSUMED_BYTES_PER_SECOND = 3125;
// The counter has not moved for this long while bytes are in flight: the device takes nothing.
constexpr auto ALSA_STALL_LIMIT = std::chrono::seconds(2);

// The output buffer of a rawmidi substream as the kernel shows it while the substream is open:
// its size, and the bytes in it waiting to be transmitted, whoever wrote them.
struct RawmidiBuffer {
    uint64_t size = 0;
    uint64_t queued = 0;
    bool operator==(const RawmidiBuffer&) const = default;
};

// What the kernel shows of a rawmidi output substream at one look.
struct RawmidiOutputState {
    // The bytes it has transmitted so far; none when the kernel publishes no count for it.
    std::optional<uint64_t> transmitted;
    // Its output buffer; none when the kernel does not show it (the substream is closed).
    std::optional<RawmidiBuffer> buffer;
};

class IAlsaOutput {
  public:
    virtual ~IAlsaOutput() = default;
    // The port's output substream as the kernel shows it now.
    virtual RawmidiOutputState Look() const = 0;
    virtual std::chrono::steady_clock::time_point Now() const = 0;
    // Waits a little before the next look.
    virtual void Pause() = 0;
};

// Decides when the sending thread may hand the next message to the sequencer and when
// everything handed over has left.
class AlsaPacer {
  public:
    using Clock = std::chrono::steady_clock;

    explicit AlsaPacer(IAlsaOutput& output, size_t window = ALSA_OUTPUT_WINDOW)
        : m_output(output), m_window(window) {
        m_base = m_output.Look().transmitted;
        m_drainedAt = m_output.Now();
    }

    // True when the kernel publishes what has left; false when the fixed rate is assumed.
    bool Counted() const { return m_base.has_value(); }

    // Waits until a message of `count` bytes fits the window (and the kernel's buffer, where
    // it shows it). False at once for a message that the window can never hold; false when the
    // counter stops moving with bytes in flight.
    bool WaitForRoom(size_t count) {
        if (count > m_window)
            return false;
        return Wait([&](uint64_t inFlight, uint64_t window) { return inFlight + count <= window; });
    }

    // Books a message that was just handed to the sequencer.
    void HandedOver(size_t count) {
        if (!Counted()) {
            // Wire speed: the message leaves once everything before it has left.
            const Clock::time_point now = m_output.Now();
            m_drainedAt = std::max(m_drainedAt, now) + WireTime(count);
        }
        m_written += count;
    }

    // Waits until everything handed over has left. False when the counter stops moving first.
    bool WaitUntilSent() {
        return Wait([](uint64_t inFlight, uint64_t) { return inFlight == 0; });
    }

    // Bytes handed over and not yet transmitted; at least as many as the kernel's buffer holds,
    // where it shows them.
    uint64_t InFlight() const { return InFlightAt(LookNow()); }

  private:
    RawmidiOutputState LookNow() const {
        return Counted() ? m_output.Look() : RawmidiOutputState{};
    }

    uint64_t InFlightAt(const RawmidiOutputState& state) const {
        if (Counted()) {
            const uint64_t sent = SentSinceStart(state.transmitted);
            const uint64_t ours = m_written > sent ? m_written - sent : 0;
            return state.buffer ? std::max(ours, state.buffer->queued) : ours;
        }
        const Clock::time_point now = m_output.Now();
        if (now >= m_drainedAt)
            return 0;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(m_drainedAt - now);
        // Rounded up: a byte partly on the wire is still in flight.
        return static_cast<uint64_t>((left.count() * ALSA_ASSUMED_BYTES_PER_SECOND + 999'999) /
                                     1'000'000);
    }

    // The bytes that may be in flight: the window, or the kernel's buffer when it is smaller.
    uint64_t WindowAt(const RawmidiOutputState& state) const {
        return state.buffer && state.buffer->size < m_window ? state.buffer->size : m_window;
    }

    static Clock::duration WireTime(size_t count) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(
            (static_cast<uint64_t>(count) * 1'000'000 + ALSA_ASSUMED_BYTES_PER_SECOND - 1) /
            ALSA_ASSUMED_BYTES_PER_SECOND));
    }

    uint64_t SentSinceStart(const std::optional<uint64_t>& now) const {
        // A counter that went away or went back (the card was removed) transmits nothing more.
        if (!now || *now < *m_base)
            return m_lastSent;
        return *now - *m_base;
    }

    // Looks until `ready(in flight, window)` holds, once per pause.
    template <typename Ready>
    bool Wait(Ready ready) {
        std::optional<uint64_t> lastInFlight;
        Clock::time_point lastProgress;
        for (;;) {
            const RawmidiOutputState state = LookNow();
            const uint64_t inFlight = InFlightAt(state);
            if (ready(inFlight, WindowAt(state)))
                return true;
            const Clock::time_point now = m_output.Now();
            if (!lastInFlight || inFlight < *lastInFlight) {
                lastInFlight = inFlight;
                lastProgress = now;
            } else if (Counted() && now - lastProgress > ALSA_STALL_LIMIT) {
                // Resynchronise, so that a later send starts afresh.
                m_lastSent = SentSinceStart(state.transmitted);
                m_written = m_lastSent;
                return false;
            }
            m_output.Pause();
        }
    }

    IAlsaOutput& m_output;
    const size_t m_window;
    std::optional<uint64_t> m_base;  // the counter when the pacer was made
    uint64_t m_written = 0;          // bytes handed over since then
    uint64_t m_lastSent = 0;         // transmitted since then, as last resynchronised
    Clock::time_point m_drainedAt;   // without a counter: when everything has left the wire
};
