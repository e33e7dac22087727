#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "JackLibrary.h"
#include "JackPacer.h"
#include "MidiBackend.h"
#include "SendWatch.h"
#include "SysexJoiner.h"

// The MIDI layer written directly on libjack: one client ("Toneferry") holds both ports, so
// opening the link costs the server one client.
//
// SendMessage puts each message into a ring that our own process callback empties into the
// output port, taking only messages that still fit the port buffer of the cycle and leaving the
// rest for the next cycle: nothing is ever dropped, and the callback counts exactly what it
// took. The pacing rules are JackPacer's, fed with those counts through IJackCycle. Flush
// returns once everything handed over has been taken and the cycle that took it has ended;
// ConfirmDelivery then gives the news of a late cycle time to come (100 ms, two cycles at least).
//
// Incoming events go through a second ring to GetMessage, which joins SysEx split over several
// events and drops timing and active sensing, as RtMidi's input does. Each carries the cycle that
// read it, so that DiscardInput (and closing the input) can drop, as they are read, the events of
// the cycles that may still have read an old connection.
//
// Sends go through a SendWatch: before each send, every 50 ms during it and once it is done, it
// looks whether the server still runs, the device's port still exists and ours is still
// connected to it.
//
// A cycle that the server could not finish in time (an xrun) may let a client read a port
// buffer twice or miss one, so any xrun during a send fails it, as a LateCycle failure when the
// device is still there. What a failed send left queued is thrown away, never sent later.
class JackMidiBackend : public IMidiBackend, private CountedJackCycle, private IWatchedOutput {
  public:
    // Opens the client (it is activated with the first port). Null when libjack is missing or no
    // JACK server runs.
    static std::unique_ptr<JackMidiBackend> Create();
    ~JackMidiBackend() override;
    JackMidiBackend(const JackMidiBackend&) = delete;
    JackMidiBackend& operator=(const JackMidiBackend&) = delete;

    std::vector<std::string> OutputPortNames() override;
    std::vector<std::string> InputPortNames() override;
    bool OpenOutput(unsigned index, const std::string& clientPortName) override;
    bool OpenInput(unsigned index, const std::string& clientPortName) override;
    bool IsOutputOpen() const override { return m_outputOpen; }
    bool IsInputOpen() const override { return m_inputOpen; }
    void CloseOutput() override;
    void CloseInput() override;
    bool SendMessage(const uint8_t* bytes, size_t count) override;
    bool Flush() override;
    bool ConfirmDelivery() override;
    void EndSend() override { m_watch.EndSend(); }
    std::string SendProblem() const override { return m_watch.Problem(); }
    SendFailure LastFailure() const override { return m_watch.Failure(); }
    bool GetMessage(std::vector<uint8_t>& message) override;
    void DiscardInput() override;
    bool DeviceGone() override;

    // The full JACK name of our client as the server gave it ("Toneferry", or with a suffix
    // when another one runs).
    std::string ClientName() const;

  private:
    struct ClientCloser {
        const JackLibrary* jack;
        void operator()(jack_client_t* client) const { jack->client_close(client); }
    };
    using ClientPtr = std::unique_ptr<jack_client_t, ClientCloser>;
    struct RingFreer {
        const JackLibrary* jack;
        void operator()(jack_ringbuffer_t* ring) const { jack->ringbuffer_free(ring); }
    };
    using RingPtr = std::unique_ptr<jack_ringbuffer_t, RingFreer>;

    JackMidiBackend(const JackLibrary& jack, ClientPtr client, RingPtr outRing, RingPtr inRing);

    std::vector<std::string> Ports(unsigned long flags) const;
    // Registers our port of that direction (once) and activates the client (once).
    jack_port_t* PreparePort(std::atomic<jack_port_t*>& slot, const std::string& name,
                             unsigned long flags);
    bool Activate();
    // The output as the send watch sees it.
    DeviceFinding LookForDevice(const std::string& devicePort) override;
    OutputResult Write(const uint8_t* bytes, size_t count, bool beginsSend) override;
    OutputResult Flush(bool beginsSend) override;
    // The room of an empty output buffer, learnt in the first cycle with the output port.
    bool WaitForLargestEvent(size_t* largest);
    // Done, or a LateCycle failure when an xrun came since the send began.
    OutputResult XrunsSinceTheSendBegan() const;
    // Has the process callback throw away what a failed send left queued, so that no part of
    // it reaches the device later.
    void DropWhatIsQueued();

    // The JACK process thread: no locks, no allocation.
    static int Process(jack_nframes_t frames, void* arg);
    void ProcessOutput(jack_nframes_t frames, uint64_t cycle);
    void ProcessInput(jack_nframes_t frames, uint64_t cycle);
    static void OnShutdown(void* arg);
    static int OnXrun(void* arg);

    const JackLibrary& m_jack;

    // Owned by the sending thread.
    std::unique_ptr<JackPacer> m_pacer;
    // Watches the device's input port while the output is open.
    SendWatch m_watch{static_cast<IWatchedOutput&>(*this)};
    bool m_outputOpen = false;
    bool m_inputOpen = false;
    bool m_activated = false;
    uint64_t m_xrunsBeforeSend = 0;
    // When the last Flush found everything taken, and the cycle that took the last of it.
    std::chrono::steady_clock::time_point m_flushedAt;
    uint64_t m_flushedCycle = 0;
    std::string m_inputDevicePort;
    SysexJoiner m_joiner;
    // Input events read by earlier cycles are dropped (see DiscardInput).
    uint64_t m_inputFromCycle = 0;
    std::vector<uint8_t> m_event;

    // Shared with the process thread.
    std::atomic<jack_port_t*> m_outPort{nullptr};
    std::atomic<jack_port_t*> m_inPort{nullptr};
    std::atomic<uint64_t> m_xruns{0};
    // Set by the sending thread after a failed send; the callback empties the ring and clears it.
    std::atomic<bool> m_drop{false};
    std::atomic<uint64_t> m_lastTakeCycle{0};
    std::atomic<size_t> m_largestEvent{0};  // 0 until the first cycle with the output port
    RingPtr m_outRing;
    RingPtr m_inRing;

    // Last: closing the client stops the process callback before anything above goes away.
    ClientPtr m_client;
};
