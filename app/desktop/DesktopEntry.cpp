#include "DesktopEntry.h"

namespace {

// The escapes of a string value: backslash and the control characters a line cannot hold.
std::string EscapeValue(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace

std::string QuoteExecArgument(const std::string& argument) {
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quote = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
    std::string result;
    if (quote)
        result += '"';
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            result += '\\';
        result += c;
        if (c == '%')
            result += '%';
    }
    if (quote)
        result += '"';
    return result;
}

std::string DesktopEntryText(const t_desktopentry& entry) {
    std::string exec = QuoteExecArgument(entry.program);
    for (const std::string& argument : entry.arguments)
        exec += ' ' + QuoteExecArgument(argument);
    exec += " %f";

    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + EscapeValue(entry.name) + "\n";
    if (!entry.comment.empty())
        text += "Comment=" + EscapeValue(entry.comment) + "\n";
    // Once the program is gone (its package removed, a build folder deleted), a desktop ignores
    // the entry rather than offer a program that cannot start.
    text += "TryExec=" + EscapeValue(entry.program) + "\n";
    text += "Exec=" + EscapeValue(exec) + "\n";
    text += std::string("Icon=") + DESKTOP_ID + "\n";
    text += "Terminal=false\n";
    if (!entry.categories.empty())
        text += "Categories=" + entry.categories + "\n";
    if (entry.noDisplay)
        text += "NoDisplay=true\n";
    return text;
}
