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

// A JACK client of our own next to RtMidi's, which feeds the JackPacer. Its process callback
// counts the cycles and, once the watch port is connected to RtMidi's output port, sees every
// event that RtMidi put into that port in the cycle. In its first cycle a probe port measures
// the MIDI port buffer of the JACK in use.
class JackSendWatch : public CountedJackCycle {
  public:
    // Opens and activates the client and waits for the probe. Null when JACK does not run or
    // the client cannot be set up.
    static std::unique_ptr<JackSendWatch> Create(const JackLibrary& jack);

    ~JackSendWatch() override = default;  // closing the client stops the process callback first
    JackSendWatch(const JackSendWatch&) = delete;
    JackSendWatch& operator=(const JackSendWatch&) = delete;

    // What the probe learnt of the ring and the port buffer.
    const JackLimits& Limits() const { return m_limits; }

    // Full names of the ports connected to `portName` right now.
    std::vector<std::string> ConnectionsOf(const std::string& portName) const;
    // True while a port of that full name is registered with the server.
    bool PortExists(const std::string& portName) const;
    // True once the server has thrown the client out (it stopped or was killed).
    bool ShutDown() const { return m_counts.IsShutDown(); }
    // Connects the watch to RtMidi's output port. Nothing may have been sent through it yet.
    void Watch(const std::string& outputPort);

    bool Watching() const override { return m_watching.load(std::memory_order_acquire); }

  private:
    struct ClientCloser {
        const JackLibrary* jack;
        void operator()(jack_client_t* client) const { jack->client_close(client); }
    };
    using ClientPtr = std::unique_ptr<jack_client_t, ClientCloser>;

    JackSendWatch(const JackLibrary& jack, ClientPtr client)
        : m_jack(jack), m_client(std::move(client)) {}

    bool Start();
    // The JACK process thread: no locks, no allocation.
    static int Process(jack_nframes_t frames, void* arg);
    static void OnShutdown(void* arg);

    const JackLibrary& m_jack;
    jack_port_t* m_watchPort = nullptr;
    jack_port_t* m_probePort = nullptr;

    // Set before the watch is connected and read-only afterwards.
    JackLimits m_limits;
    std::atomic<bool> m_watching{false};

    // Written by the process thread.
    std::atomic<bool> m_probed{false};
    size_t m_probeEmpty = 0;     // published by m_probed
    size_t m_probeOverhead = 0;  // published by m_probed

    // Last: closing the client (deactivating it) must come before anything above goes away.
    ClientPtr m_client;
};
