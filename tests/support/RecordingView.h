#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "document/DocumentView.h"

// Keeps what the document asks of the window, for tests to inspect.
class RecordingView : public IDocumentView {
  public:
    void SetStatusText(const std::string& text) override {
        status = text;
        statuses.push_back(text);
    }
    void SetProgress(int percent) override { progress.push_back(percent); }
    std::string FetchCabBlockText() override { return cabBlock; }
    void DrawNavigation(const NavigationState& state) override {
        for (Control control : ALL_CONTROLS)
            enabled[control] = state.IsEnabled(control);
        loopChecked = state.loopChecked;
        hideNames = state.hideNamesChecked;
        autoSend = state.autoSendChecked;
        axePresets = state.axePresetsChecked;
        axeCabs = state.axeCabsChecked;
    }
    bool IsControlEnabled(Control control) const {
        auto found = enabled.find(control);
        return found != enabled.end() && found->second;
    }
    void StartCloseTimer() override { ++closeTimerStarts; }
    void ReportSendResult(bool failed, const std::string& name,
                          const std::string& statusText) override {
        reports.emplace_back(failed, name);
        reportedStatus = status = statusText;
    }
    void ShowWaitCursor(bool show) override {
        waitCursor += show ? 1 : -1;
        waitCursorShown += show ? 1 : 0;
    }
    void ArmAutoAdvance(int seconds) override { countdowns.push_back(seconds); }
    void StopAutoAdvance() override { countdowns.push_back(0); }

    bool On(Control control) const { return IsControlEnabled(control); }

    std::string status;
    std::vector<std::string> statuses;  // every status text drawn, in order
    std::vector<int> progress;
    std::string cabBlock = "1";
    // As last drawn.
    std::map<Control, bool> enabled;
    bool loopChecked = true;
    bool hideNames = false;
    bool autoSend = false;
    int closeTimerStarts = 0;
    std::vector<std::pair<bool, std::string>> reports;
    std::string reportedStatus;  // the status text of the last report
    int waitCursor = 0;          // how many wait cursors are showing now
    int waitCursorShown = 0;     // how often one was shown
    bool axePresets = false;     // the AxeChange switches as last drawn
    bool axeCabs = false;
    std::vector<int> countdowns;  // the auto-advance timer: armed for N seconds, or stopped (0)
};
