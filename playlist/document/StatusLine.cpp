// Status line of a send: mode line and result line.
#include "StatusLine.h"

#include <algorithm>

#include "ToneferryDoc.h"
#include "link/DeviceLink.h"

namespace {

std::string CountLine(const char* mode, size_t position, size_t count, size_t marks) {
    return std::string(mode) + " Mode - File " + std::to_string(position) + "/" +
           std::to_string(count) + " - " + std::to_string(marks) + " file(s) marked\n";
}

}  // namespace

std::string DisplayName(const std::string& itemName) {
    const size_t slash = itemName.rfind('/');
    return slash == std::string::npos ? itemName : itemName.substr(slash + 1);
}

std::string CToneferryDoc::ModeLine(const std::string& itemName) const {
    switch (m_nMode) {
        case MODE_FOLDER:
        case MODE_RAR: {
            const auto found = std::find(m_items.begin(), m_items.end(), itemName);
            const size_t position =
                found == m_items.end()
                    ? 0
                    : static_cast<size_t>(std::distance(m_items.begin(), found)) + 1;
            return CountLine(m_nMode == MODE_FOLDER ? "Folder" : "RAR archive", position,
                             m_items.size(), m_marks.size());
        }
        case MODE_ZIP:
            return CountLine("ZIP archive", static_cast<size_t>(m_nZipCurrent) + 1,
                             m_zipItems.size(), m_zipMarks.size());
        case MODE_AXECHANGE_PRESETS:
        case MODE_AXECHANGE_CABS:
            return CountLine("AxeChange", static_cast<size_t>(m_nAxeCurrent) + 1, m_axeItems.size(),
                             m_axeMarks.size());
        default:
            return {};
    }
}

std::string FormatSendResult(const CToneferryDoc& doc, const CDeviceLink& link, bool failed,
                             const std::string& itemName, bool hideNames) {
    std::string text = doc.ModeLine(itemName);
    if (failed) {
        text += "Error sending file " + itemName + "\n" + link.LastError().value_or("");
    } else if (link.UsesSlot()) {
        text += "File " + DisplayName(itemName) + " sent successfuly to slot " +
                std::to_string(link.Slot() + 1) + ".";
    } else {
        text += "File " + (hideNames ? std::string("<hidden name>") : DisplayName(itemName)) +
                " sent successfully.";
    }
    return text;
}
