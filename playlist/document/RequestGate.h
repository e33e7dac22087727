#pragma once

// One operation of the document at a time. Sends, opens, requests to the AxeChange site, the
// marks' offer and a bank's audition may let the window handle its events while they run (a
// request waits for the network, a dialog runs over the window): the window keeps painting and
// its timers keep ticking, yet nothing that arrives meanwhile may start another send or request.
// The document holds the gate wherever it lets the window handle events in the middle of an
// operation, and refuses every command that arrives while it is held. Giving up (Esc, a listing's
// switch turned off, a close) is the one thing that reaches an operation under way: it cancels
// the request to the site that waits.
class CRequestGate {
  public:
    // Holds the gate for as long as it lives. Holds nest: the gate is free once the outermost
    // has gone.
    class Hold {
      public:
        explicit Hold(CRequestGate& gate) : m_gate(gate) { ++m_gate.m_depth; }
        ~Hold() { --m_gate.m_depth; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        CRequestGate& m_gate;
    };

    // Marks the time a request to the site spends waiting for the network, while the window
    // handles its events: its input is held then, apart from what gives the request up.
    class Wait {
      public:
        explicit Wait(CRequestGate& gate) : m_gate(gate) { ++m_gate.m_waiting; }
        ~Wait() { --m_gate.m_waiting; }
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;

      private:
        CRequestGate& m_gate;
    };

    bool Busy() const { return m_depth > 0; }
    bool Waiting() const { return m_waiting > 0; }
    // Gives up the request to the site that waits now, and any other the same operation would
    // make after it; nothing happens when none waits.
    void Cancel() {
        if (Waiting())
            m_cancelled = true;
    }
    bool Cancelled() const { return m_cancelled; }
    // A new operation starts: what was given up before is forgotten.
    void ClearCancel() { m_cancelled = false; }

  private:
    int m_depth = 0;
    int m_waiting = 0;
    bool m_cancelled = false;
};
