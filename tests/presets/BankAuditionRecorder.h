#pragma once

// Stands in for the window's bank audition: records every bank handed over and can act during
// the hand-over, as the real dialog does when it sends single presets.

#include <functional>
#include <vector>

#include "sender/SyxSender.h"

class BankAuditionRecorder : public IBankAuditionHandler {
  public:
    bool RunBankAudition(SyxImage& bank, int slot) override {
        banks.push_back(bank);
        slots.push_back(slot);
        if (during)
            during(bank);
        return presetSent;
    }

    std::vector<SyxImage> banks;            // a copy of each bank, as it was handed over
    std::vector<int> slots;                 // the user cab slot each bank came with
    std::function<void(SyxImage&)> during;  // runs inside the hand-over
    bool presetSent = true;                 // what the audition answers: a preset went out
};
