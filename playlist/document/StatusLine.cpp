// Status line of a send: mode line and result line.
#include "StatusLine.h"

std::string DisplayName(const std::string& itemName) {
    const size_t slash = itemName.rfind('/');
    return slash == std::string::npos ? itemName : itemName.substr(slash + 1);
}

std::string FormatSendResult(const t_statuscontext& context, const SendResult& result,
                             const std::string& itemName, int slot, bool foundAgain) {
    std::string text = context.modeLine;
    if (foundAgain)
        text += "The AxeFX was found again.\n";
    if (!result.Ok()) {
        text += "Error sending file " + itemName + "\n" + result.reason;
    } else if (slot != IR_SCRATCHPAD) {
        text += "File " + DisplayName(itemName) + " sent successfuly to slot " +
                std::to_string(slot + 1) + ".";
    } else {
        text += "File " +
                (context.hideNames ? std::string("<hidden name>") : DisplayName(itemName)) +
                " sent successfully.";
    }
    if (context.currentMarked)
        text += TEXT_CURRENT_MARKED;
    return text;
}

std::string FormatBankNotSent(const t_statuscontext& context, const std::string& itemName) {
    std::string text = context.modeLine + "Bank file " +
                       (context.hideNames ? std::string("<hidden name>") : DisplayName(itemName)) +
                       " closed without sending a preset.";
    if (context.currentMarked)
        text += TEXT_CURRENT_MARKED;
    return text;
}
