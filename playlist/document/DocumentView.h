#pragma once

#include <string>

// Controls of the main form that the document drives.
enum ControlId : int {
    IDC_PROGRESS = 1000,
    IDC_STATUS = 1001,
    IDC_NEXT = 1003,
    IDC_PREV = 1004,
    IDC_AUTO_SEND = 1006,
    IDC_SECONDS = 1007,
    IDC_MARK = 1008,
    IDC_HIDE_NAMES = 1010,
    IDC_RANDOMIZE = 1011,
    IDC_LOOP = 1012,
    IDC_CAB_BLOCK = 1014,
    IDC_USE_MARKED = 1018,
};

constexpr int TIMER_CLOSE = 666;
constexpr int TIMER_AUTO_ADVANCE = 777;

// What the document asks of the main window. The window implements it; tests record it.
class IDocumentView {
  public:
    virtual ~IDocumentView() = default;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual std::string StatusText() const = 0;
    virtual void SetProgress(int percent) = 0;
    // Reads the cab block box into the view's member and returns its text ("1", "2", "Both").
    virtual std::string FetchCabBlockText() = 0;
    virtual void EnableControl(int id, bool enable) = 0;
    virtual bool IsControlEnabled(int id) const = 0;
    virtual bool IsLoopChecked() const = 0;
    virtual void UncheckLoop() = 0;
    virtual bool IsHideNamesChecked() const = 0;
    // Starts (or restarts) the one-second close timer.
    virtual void StartCloseTimer() = 0;
    // Writes the status line after a send attempt.
    virtual void ReportSendResult(bool failed, const std::string& name) = 0;
};

// Offers the marked items before a collection goes. True when the collection may go.
class IMarkedFilesOffer {
  public:
    virtual ~IMarkedFilesOffer() = default;
    virtual bool OfferMarkedFiles() = 0;
};
