#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "export/MarkedFilesExport.h"

// Answers an export's questions from a script and records what it was asked: each "replace?"
// takes the next of `answers`, then `otherwise` once they are used up.
class ScriptedCopyUi : public IFileCopyUi {
  public:
    bool Progress(size_t done, size_t total, const std::string&) override {
        steps.push_back(done);
        return done != cancelAt || done == total;
    }
    Replace AskReplace(const std::string& target) override {
        asked.push_back(target);
        if (answers.empty())
            return otherwise;
        const Replace answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<size_t> steps;
    std::vector<std::string> asked;
    std::deque<Replace> answers;
    Replace otherwise = Replace::Yes;
    size_t cancelAt = SIZE_MAX;  // the progress step at which the user cancels
};
