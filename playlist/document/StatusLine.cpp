// Status line of a send: mode line and result line.
#include "StatusLine.h"

#include "ToneferryDoc.h"
#include "link/DeviceLink.h"

std::string DisplayName(const std::string& itemName) {
    const size_t slash = itemName.rfind('/');
    return slash == std::string::npos ? itemName : itemName.substr(slash + 1);
}

std::string FormatSendResult(const CToneferryDoc& doc, const CDeviceLink& link, bool failed,
                             const std::string& itemName, bool hideNames) {
    std::string text = doc.ModeLine(hideNames);
    if (link.FoundAgain())
        text += "The AxeFX was found again.\n";
    if (failed) {
        text += "Error sending file " + itemName + "\n" + link.LastError().value_or("");
    } else if (link.UsesSlot()) {
        text += "File " + DisplayName(itemName) + " sent successfuly to slot " +
                std::to_string(link.Slot() + 1) + ".";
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
