#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "UserPrompts.h"

// Records the message boxes and answers the slot menus from a script.
class ScriptedPrompts : public IUserPrompts {
  public:
    void MessageBox(const std::string& text, MessageKind kind) override {
        if (onBox)
            onBox(text);
        boxes.push_back(text);
        kinds.push_back(kind);
    }
    int PopupSlotMenu(int count) override {
        menus.push_back(count);
        if (slotAnswers.empty())
            return 0;
        const int answer = slotAnswers.front();
        slotAnswers.pop_front();
        return answer;
    }

    std::vector<std::string> boxes;
    std::vector<MessageKind> kinds;                 // the kind of each box, in the order of `boxes`
    std::vector<int> menus;                         // item count of each menu shown
    std::deque<int> slotAnswers;                    // 0 dismisses the menu
    std::function<void(const std::string&)> onBox;  // called as each box shows
};
