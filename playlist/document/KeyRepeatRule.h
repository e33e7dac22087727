#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// A key held down repeats faster than items can be sent, and every repeat that arrives while a
// send holds the window would step on long after the key was released. The rule, for every place
// where a key steps through items (the main window, the item list, a bank's audition): a press of
// its own always acts; an auto-repeat acts only when it was made after the last step had ended.
// Times are the display server's, in milliseconds, as its key events carry them (0: unknown, and
// such a key always acts).
class CKeyRepeatRule {
  public:
    bool Accepts(bool autoRepeat, uint64_t time) const {
        return !autoRepeat || time == 0 || time > m_busyUntil;
    }
    // A step that a key press made at `time` started took `tookMs` to end.
    void Stepped(uint64_t time, uint64_t tookMs) {
        if (time != 0)
            m_busyUntil = time + tookMs;
    }

    // The keys down now, whatever they do (the window reports each press and release that is
    // not an auto-repeat, and every key up when it loses the keyboard). A bank that a send meets
    // while one is down opens once none is.
    void KeyDown(int key) {
        if (std::find(m_down.begin(), m_down.end(), key) == m_down.end())
            m_down.push_back(key);
    }
    void KeyUp(int key) { std::erase(m_down, key); }
    void AllKeysUp() { m_down.clear(); }
    bool AnyKeyDown() const { return !m_down.empty(); }

  private:
    uint64_t m_busyUntil = 0;
    std::vector<int> m_down;
};
