#pragma once

#include <string>

#include "sender/SyxSender.h"

// Ends the status text while the current item is marked.
inline constexpr const char* TEXT_CURRENT_MARKED = "\nMarked";

// What the document's status text holds around the line of a send: the mode line (empty when
// no collection is open, written with the names hidden when they are), whether the current item
// is marked, and whether names are hidden.
struct t_statuscontext {
    std::string modeLine;
    bool currentMarked = false;
    bool hideNames = false;
};

// The part of an item name after its last "/" (the whole name when it has none).
std::string DisplayName(const std::string& itemName);

// The status text after a send attempt: the mode line, then the result line, then "Marked" on a
// line of its own when the item is marked. Hidden names hide the item's file name as well. `slot`
// is the user cab slot of the send (or IR_SCRATCHPAD); `foundAgain`: the send found the device
// again after it was lost.
std::string FormatSendResult(const t_statuscontext& context, const SendResult& result,
                             const std::string& itemName, int slot, bool foundAgain);

// The status text after a bank's audition was closed with none of its presets sent: the mode
// line, then a line that says so.
std::string FormatBankNotSent(const t_statuscontext& context, const std::string& itemName);
