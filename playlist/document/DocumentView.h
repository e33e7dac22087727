#pragma once

#include <string>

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

// What the document asks of the main window (the bank audition's part included). The window
// implements it; tests record it.
class IDocumentView : public IAuditionView {
  public:
    virtual std::string StatusText() const = 0;
    virtual void EnableControl(Control control, bool enable) = 0;
    virtual bool IsControlEnabled(Control control) const = 0;
    virtual bool IsLoopChecked() const = 0;
    virtual void UncheckLoop() = 0;
    virtual bool IsHideNamesChecked() const = 0;
    virtual bool IsAutoSendChecked() const = 0;
    // Starts (or restarts) the one-second close timer.
    virtual void StartCloseTimer() = 0;
    // Shows `statusText`, the status line the document wrote after a send attempt of `name`.
    virtual void ReportSendResult(bool failed, const std::string& name,
                                  const std::string& statusText) = 0;
    // Shows the wait cursor (true) and ends it again (false), around a request to the AxeChange
    // site; the document ends it before any message box about the request.
    virtual void ShowWaitCursor(bool) {}
    // The document has left an AxeChange listing for another collection (a path was opened):
    // the listing's switches go off.
    virtual void AxeChangeListingLeft() {}
};

// Offers the marked items before a collection goes. True when the collection may go.
class IMarkedFilesOffer {
  public:
    virtual ~IMarkedFilesOffer() = default;
    virtual bool OfferMarkedFiles() = 0;
};
