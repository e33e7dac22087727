// Status line of a send: mode line and result line.
#include "StatusLine.h"

#include <algorithm>

#include "common/Text.h"

namespace {

// How many rows a bank's line names before it only counts the others.
constexpr size_t kBankRowsNamed = 5;

// "A001 Clean", or only "A001" while names are hidden or the preset has none.
std::string RowText(const t_bankrow& row, bool hideNames) {
    return hideNames || row.name.empty() ? row.label : row.label + " " + VisibleText(row.name);
}

// What a bank's audition sent: each preset once, in the order first sent, and the one the edit
// buffer holds now.
std::string BankMessage(const t_sendreport& report, const std::string& shownName, bool hideNames) {
    if (report.bankRows.empty())
        return "Bank file " + shownName + " closed without sending a preset.";
    std::vector<const t_bankrow*> distinct;
    for (const t_bankrow& row : report.bankRows) {
        bool seen = false;
        for (const t_bankrow* earlier : distinct)
            seen = seen || *earlier == row;
        if (!seen)
            distinct.push_back(&row);
    }
    const std::string heard = RowText(report.bankRows.back(), hideNames);
    if (distinct.size() == 1)
        return "Bank file " + shownName + ": preset " + heard + " sent to the edit buffer.";
    std::string labels;
    const size_t named = std::min(distinct.size(), kBankRowsNamed);
    for (size_t i = 0; i < named; ++i) {
        if (i > 0)
            labels += i + 1 == distinct.size() ? " and " : ", ";
        labels += distinct[i]->label;
    }
    if (distinct.size() > named)
        labels += " and " + std::to_string(distinct.size() - named) + " more";
    return "Bank file " + shownName + ": presets " + labels + " sent to the edit buffer; " + heard +
           " is in it now.";
}

}  // namespace

std::string DisplayName(const std::string& itemName) {
    const size_t slash = itemName.rfind('/');
    return slash == std::string::npos ? itemName : itemName.substr(slash + 1);
}

std::string FormatSendMessage(const t_sendreport& report, bool hideNames) {
    // Names are shown with what would not show written out (a line feed in a file name never
    // splits the line); the report keeps them as they are.
    const std::string shownName =
        hideNames ? TEXT_HIDDEN_NAME : VisibleText(DisplayName(report.itemName));
    std::string text;
    if (report.foundAgain)
        text += "The AxeFX was found again.\n";
    if (!report.result.Ok()) {
        text += "Error sending file " +
                (hideNames ? TEXT_HIDDEN_NAME : VisibleText(report.itemName)) + "\n" +
                report.result.reason;
    } else if (report.bank) {
        text += BankMessage(report, shownName, hideNames);
    } else if (report.slot != IR_SCRATCHPAD) {
        text += "File " + shownName + " sent successfuly to slot " +
                std::to_string(report.slot + 1) + ".";
    } else {
        text += "File " + shownName + " sent successfully.";
    }
    return text;
}

std::string ComposeStatus(const std::string& modeLine, const std::string& message,
                          bool currentMarked) {
    std::string text = modeLine + message;
    if (currentMarked)
        text += TEXT_CURRENT_MARKED;
    return text;
}
