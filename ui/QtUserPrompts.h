#pragma once

#include "UserPrompts.h"

class QWidget;

// The window a new box or question belongs over: the modal dialog in front, else the active
// window; nullptr when there is none.
QWidget* FrontWindow();
// Makes `box`, not shown yet, a child window of `front` (the front window when nullptr) that
// comes up above it under any window manager: when `front` is kept on top, so is the box, since
// a stacking window manager keeps a window kept on top above every other, its own boxes included.
void KeepAbove(QWidget* box, QWidget* front = nullptr);

// Message boxes and the slot menu as real Qt dialogs; a message box comes up over the window in
// front.
class QtUserPrompts : public IUserPrompts {
  public:
    void MessageBox(const std::string& text, MessageKind kind) override;
    int PopupSlotMenu(int count) override;

    static const char* const SLOT_MENU_TITLE;
    static constexpr int SLOTS_PER_SUBMENU = 100;
};
