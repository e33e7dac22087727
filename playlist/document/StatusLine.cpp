// Status line of a send: mode line and result line.
#include "StatusLine.h"

#include "ToneferryDoc.h"

std::string DisplayName(const std::string& itemName) {
    const size_t slash = itemName.rfind('/');
    return slash == std::string::npos ? itemName : itemName.substr(slash + 1);
}

std::string FormatSendResult(const CToneferryDoc& doc, const SendResult& result,
                             const std::string& itemName, int slot, bool foundAgain,
                             bool hideNames) {
    std::string text = doc.ModeLine(hideNames);
    if (foundAgain)
        text += "The AxeFX was found again.\n";
    if (!result.Ok()) {
        text += "Error sending file " + itemName + "\n" + result.reason;
    } else if (slot != IR_SCRATCHPAD) {
        text += "File " + DisplayName(itemName) + " sent successfuly to slot " +
                std::to_string(slot + 1) + ".";
    } else {
        text += "File " + (hideNames ? std::string("<hidden name>") : DisplayName(itemName)) +
                " sent successfully.";
    }
    if (doc.IsCurrentItemMarked())
        text += TEXT_CURRENT_MARKED;
    return text;
}

std::string FormatBankNotSent(const CToneferryDoc& doc, const std::string& itemName,
                              bool hideNames) {
    std::string text = doc.ModeLine(hideNames) + "Bank file " +
                       (hideNames ? std::string("<hidden name>") : DisplayName(itemName)) +
                       " closed without sending a preset.";
    if (doc.IsCurrentItemMarked())
        text += TEXT_CURRENT_MARKED;
    return text;
}
