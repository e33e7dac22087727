#pragma once

#include <string>
#include <vector>

#include "bank/BankAudition.h"
#include "sender/SyxSender.h"

// Ends the status text while the current item is marked.
inline constexpr const char* TEXT_CURRENT_MARKED = "\nMarked";
// What stands for an item's name while names are hidden.
inline constexpr const char* TEXT_HIDDEN_NAME = "<hidden name>";

// The part of an item name after its last "/" (the whole name when it has none).
std::string DisplayName(const std::string& itemName);

// How the send of an item went, kept so that its line can be written again whenever the
// audition changes around it (names hidden or shown).
struct t_sendreport {
    SendResult result;
    std::string itemName;  // a path, a member name or an id, as the collection names the item
    int slot = IR_SCRATCHPAD;
    bool foundAgain = false;  // the send found the device again after it was lost
    bool bank = false;        // the item was a bank, auditioned preset by preset
    // The bank's presets that its audition sent to the edit buffer, in the order sent.
    std::vector<t_bankrow> bankRows;
};

// The lines a send leaves below the mode line: the device found again, then the result, naming
// the item by the part of its name after the last "/" (the whole name, for an error). While
// names are hidden, no item, file or preset name shows: "<hidden name>" takes its place.
std::string FormatSendMessage(const t_sendreport& report, bool hideNames);

// The whole status text: the mode line (empty without a collection), the message, and "Marked"
// on a line of its own while the current item is marked.
std::string ComposeStatus(const std::string& modeLine, const std::string& message,
                          bool currentMarked);
