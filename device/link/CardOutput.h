#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "RawmidiOutput.h"
#include "SendWatch.h"

// The output to a sound card's MIDI port (the Axe-Fx's USB port is one), held one send at a
// time, as amidi holds it: the card's rawmidi node is opened when a send begins and closed once
// the send has left or failed. Between sends the program holds only the card (RawmidiCard),
// which locks nobody out, so another program can connect to the port and send, through the
// sequencer or to the node itself.
//
// A send that finds the node busy (another program holds it, or is connected to the port
// through the sequencer, whose bridge then holds it) goes through the sequencer instead, for
// that send only: the connection to the port is made when the send begins and cut when it ends,
// because while it stands the bridge holds the node, and neither this program's next send nor
// any other program could have it. A later send gets the node again once it is free.

// The sequencer's way to the port, for the sends that find the node busy; the backend gives it
// (RtMidi's sequencer port, paced), unit tests play it.
class ISequencerRoute {
  public:
    virtual ~ISequencerRoute() = default;
    // Connects the program's sequencer port to the device's; false when the sequencer refuses
    // (the bridge cannot open the node either: another program holds it itself).
    virtual bool Connect() = 0;
    // Hands one message over, paced, while connected.
    virtual OutputResult Write(const uint8_t* bytes, size_t count) = 0;
    // Waits until everything handed over has left.
    virtual OutputResult Flush() = 0;
    // Cuts the connection; the bridge lets go of the node unless another program is connected.
    virtual void Disconnect() = 0;
};

class CardOutput {
  public:
    // Which way the send under way goes.
    enum class Way { None, Node, Sequencer };

    CardOutput(std::unique_ptr<RawmidiCard> card, const RawmidiPort& port, ISequencerRoute& route)
        : m_card(std::move(card)), m_port(port), m_route(route) {}
    // Ends a send still under way as Abandon does.
    ~CardOutput() { Abandon(); }
    CardOutput(const CardOutput&) = delete;
    CardOutput& operator=(const CardOutput&) = delete;

    // False once the card has gone away, even if a card of the same number has come since.
    bool Alive() { return m_card->Alive(); }
    // Whether the port can be had now, one way or the other; nothing is kept.
    bool CanSend();

    // Hands one message over. The first message of a send takes the node, or the sequencer when
    // the node is busy; a failure ends the send. An empty message carries nothing and takes
    // nothing.
    OutputResult Write(const uint8_t* bytes, size_t count);
    // Waits until everything the send handed over has left, and ends it whatever came of that.
    OutputResult Flush();
    // Ends the send without telling how it went: what it handed over still goes out (the node
    // and the connection are let go of once it has).
    void EndSend();
    // Ends the send at once: what it handed over and is still in the program or the kernel is
    // dropped (the rest of a send that failed).
    void Abandon();

    Way Current() const { return m_node ? Way::Node : m_connected ? Way::Sequencer : Way::None; }

  private:
    // Takes the node, or the sequencer when the node is busy. Done, or why not.
    OutputResult Begin();

    std::unique_ptr<RawmidiCard> m_card;
    const RawmidiPort m_port;
    ISequencerRoute& m_route;
    std::unique_ptr<RawmidiOutput> m_node;
    bool m_connected = false;
};
