#pragma once

#include <string>

// What a message box tells the user, which decides its icon.
enum class MessageKind {
    Information,
    Warning,  // also the icon of a box whose caller names no kind
    Error,
    Question,
};

// Everything that asks the user something goes through this seam, so the window implements it
// with real dialogs and tests script the answers.
class IUserPrompts {
  public:
    virtual ~IUserPrompts() = default;
    // A message box with an OK button and the icon of `kind`; returns when the user has
    // dismissed it.
    virtual void MessageBox(const std::string& text, MessageKind kind = MessageKind::Warning) = 0;
    // A popup menu of items "1".."count" at the mouse pointer. Returns the chosen item (1-based),
    // or 0 when the menu was dismissed without a choice.
    virtual int PopupSlotMenu(int count) = 0;
};
