#pragma once

#include "UserPrompts.h"

// Message boxes and the slot menu as real Qt dialogs.
class QtUserPrompts : public IUserPrompts {
  public:
    void MessageBox(const std::string& text, MessageKind kind) override;
    int PopupSlotMenu(int count) override;
};
