#pragma once

#include <string>

#include "sender/SyxSender.h"

class CToneferryDoc;

// The part of an item name after its last "/" (the whole name when it has none).
std::string DisplayName(const std::string& itemName);

// The status text after a send attempt: the mode line, then the result line, then "Marked" on a
// line of its own when the item is marked. Hidden names hide the item's own name in the mode line
// as well as its file name. `slot` is the user cab slot of the send (or IR_SCRATCHPAD);
// `foundAgain`: the send found the device again after it was lost.
std::string FormatSendResult(const CToneferryDoc& doc, const SendResult& result,
                             const std::string& itemName, int slot, bool foundAgain,
                             bool hideNames);

// The status text after a bank's audition was closed with none of its presets sent: the mode
// line, then a line that says so.
std::string FormatBankNotSent(const CToneferryDoc& doc, const std::string& itemName,
                              bool hideNames);
