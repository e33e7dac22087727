#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimOptions.h"

class RtMidiIn;
class RtMidiOut;

// The simulated device: a virtual input and output port, a worker that records and reports
// what arrives, and a responder that answers WHO_AM_I.
//
// RtMidi calls the input callback on the MIDI layer's own thread (the JACK process thread on
// JACK), so the callback only queues the bytes; the slow work (file, console, answers) runs
// on the simulator's threads and can never hold up the MIDI layer.
class Simulator {
  public:
    explicit Simulator(SimOptions options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the record file and both ports and starts the threads. False with `error` set
    // when a port or the file cannot be opened.
    bool Open(std::string& error);
    // Closes the input, records and reports everything already received, then closes the
    // output. Safe to call twice.
    void Stop();

  private:
    static void OnInput(double timeStamp, std::vector<unsigned char>* message, void* self);
    void Work();
    void Respond();
    // The responder of a chatty unit: a tempo message every 100 ms until the end.
    void Chat();
    void QueueAnswer();
    // Opens the raw MIDI node of the options instead of ports.
    bool OpenRawmidi(std::string& error);
    // Reads the raw MIDI node until it fails or the simulator stops; queues what it reads in
    // whole messages (bytes outside them included), so that the worker sees every message in
    // one piece.
    void ReadRawmidi();
    // Sends one message to the program, over the port or the raw MIDI node.
    void SendToProgram(const std::vector<unsigned char>& message);

    SimOptions m_options;
    std::unique_ptr<RtMidiIn> m_in;
    std::unique_ptr<RtMidiOut> m_out;
    int m_recordFd = -1;
    int m_rawmidiFd = -1;
    std::thread m_reader;
    std::atomic<bool> m_stopReading{false};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::vector<unsigned char>> m_received;
    std::deque<std::chrono::steady_clock::time_point> m_answersDue;
    bool m_stopping = false;
    std::thread m_worker;
    std::thread m_responder;
    unsigned long m_count = 0;  // messages reported so far (worker thread only)
};
