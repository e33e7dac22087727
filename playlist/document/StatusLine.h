#pragma once

#include <string>

class CToneferryDoc;
class CDeviceLink;

// The part of an item name after its last "/" (the whole name when it has none).
std::string DisplayName(const std::string& itemName);

// The status text after a send attempt: the mode line, then the result line, then "Marked" on a
// line of its own when the item is marked. Hidden names hide the item's own name in the mode line
// as well as its file name.
std::string FormatSendResult(const CToneferryDoc& doc, const CDeviceLink& link, bool failed,
                             const std::string& itemName, bool hideNames);

// The status text after a bank's audition was closed with none of its presets sent: the mode
// line, then a line that says so.
std::string FormatBankNotSent(const CToneferryDoc& doc, const std::string& itemName,
                              bool hideNames);
