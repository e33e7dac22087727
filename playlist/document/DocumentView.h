#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "KeyRepeatRule.h"
#include "bank/BankAudition.h"

// The controls of the main form whose state the document sets.
enum class Control {
    Next,
    Prev,
    Mark,
    AutoSend,   // "Automatically send next file after"
    Seconds,    // the auto-advance period
    HideNames,  // "Hide names during auditions"
    Randomize,  // "Randomize order"
    Loop,       // "Loop at the end"
    UseMarked,  // "Now use the marked files"
};

// Every control of the form whose state the document sets, in the order of Control.
inline constexpr Control ALL_CONTROLS[] = {
    Control::Next,      Control::Prev,      Control::Mark, Control::AutoSend,  Control::Seconds,
    Control::HideNames, Control::Randomize, Control::Loop, Control::UseMarked,
};
inline constexpr size_t CONTROL_COUNT = std::size(ALL_CONTROLS);

// What the main form shows of navigation: which of its controls are enabled, and what its check
// boxes say. The document owns it and has the window draw it; the window tells the document when
// the user changes a check box.
struct NavigationState {
    bool next = false;
    bool prev = false;
    bool mark = false;
    bool autoSend = false;
    bool seconds = false;
    bool hideNames = false;
    bool randomize = false;
    bool loop = false;
    bool useMarked = false;

    bool loopChecked = true;  // "Loop at the end" is checked at start
    bool autoSendChecked = false;
    bool hideNamesChecked = false;
    int autoAdvanceSeconds = 60;  // the period, as the seconds list shows it
    // The AxeChange switches: at most one is on, while its listing is wanted.
    bool axePresetsChecked = false;
    bool axeCabsChecked = false;

    bool IsEnabled(Control control) const { return this->*Member(control); }
    void Enable(Control control, bool enable) { this->*Member(control) = enable; }

  private:
    // The member that says whether `control` is enabled.
    static bool NavigationState::*Member(Control control) {
        switch (control) {
            case Control::Next:
                return &NavigationState::next;
            case Control::Prev:
                return &NavigationState::prev;
            case Control::Mark:
                return &NavigationState::mark;
            case Control::AutoSend:
                return &NavigationState::autoSend;
            case Control::Seconds:
                return &NavigationState::seconds;
            case Control::HideNames:
                return &NavigationState::hideNames;
            case Control::Randomize:
                return &NavigationState::randomize;
            case Control::Loop:
                return &NavigationState::loop;
            case Control::UseMarked:
                return &NavigationState::useMarked;
        }
        return &NavigationState::next;  // not reached: every control is named above
    }
};

// What the document asks of the main window (the bank audition's part included). The window
// implements it; tests record it. The window shows what the document holds and keeps none of
// it: SetStatusText draws the status text the document wrote.
class IDocumentView : public IAuditionView {
  public:
    // Shows the navigation controls as `state` says.
    virtual void DrawNavigation(const NavigationState& state) = 0;
    // Starts (or restarts) the one-second close timer.
    virtual void StartCloseTimer() = 0;
    // Shows `statusText`, the status line the document wrote after a send attempt of `name`.
    virtual void ReportSendResult(bool failed, const std::string& name,
                                  const std::string& statusText) = 0;
    // Shows the wait cursor (true) and ends it again (false), around a request to the AxeChange
    // site; the document ends it before any message box about the request.
    virtual void ShowWaitCursor(bool) {}
    // The auto-advance countdown: started again from a full period of `seconds`, or stopped.
    virtual void ArmAutoAdvance(int) {}
    virtual void StopAutoAdvance() {}
};

// Offers the marked items before a collection goes. True when the collection may go.
class IMarkedFilesOffer {
  public:
    virtual ~IMarkedFilesOffer() = default;
    virtual bool OfferMarkedFiles() = 0;
};

// Runs the audition of a bank that a send met, over the window, until the user closes it.
class IBankAuditionWindow {
  public:
    virtual ~IBankAuditionWindow() = default;
    // Its sends are reported through `view`; while `hideNames`, no preset name shows. Returns
    // the presets sent, in the order they were sent. `slot` is the user cab slot of the send
    // that met the bank; `fileName` names the bank's file as it may be shown (empty while names
    // are hidden).
    virtual std::vector<t_bankrow> RunBankAudition(SyxImage& bank, int slot, IAuditionView& view,
                                                   bool hideNames, const std::string& fileName) = 0;
    // Returns once no key is held down any more (see CKeyRepeatRule), the window handling its
    // events meanwhile.
    virtual void WaitForKeysUp(const CKeyRepeatRule&) {}
};
