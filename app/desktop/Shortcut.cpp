/*
 * Writes and checks small desktop entry files, one per name, in a single folder. Create and
 * IsCurrent build their text through the same EntryText from the current m_strArguments, so a
 * caller sets that member before either. An empty folder path turns everything off.
 */
#include "Shortcut.h"

#include <system_error>

#include "DesktopEntry.h"
#include "TextFile.h"

CShortcut::CShortcut(std::filesystem::path applicationsFolder)
    : m_folder(std::move(applicationsFolder)) {}

// "AxeFX slot" gives "org.toneferry.Toneferry.AxeFX-slot.desktop". Names that differ only in
// replaced characters share one file.
std::filesystem::path CShortcut::EntryPath(const std::string& name) const {
    // Desktop ids allow letters, digits, "-", "_" and ".": anything else becomes "-".
    std::string id = std::string(DESKTOP_ID) + ".";
    for (char c : name) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        id += allowed ? c : '-';
    }
    return m_folder / (id + ".desktop");
}

// An "Open With" entry only: hidden from the menus of programs, so it never shows as a program
// of its own.
std::string CShortcut::EntryText(const std::string& target, const std::string& name,
                                 const std::string& description) const {
    t_desktopentry entry{name, description, target, {}, {}, true};
    // The whole text is one argument: with spaces in it, it would be quoted, not split.
    if (!m_strArguments.empty())
        entry.arguments.push_back(m_strArguments);
    return DesktopEntryText(entry);
}

bool CShortcut::Create(const std::string& target, const std::string& name,
                       const std::string& description) {
    if (m_folder.empty() || target.empty())
        return false;
    return WriteTextFile(EntryPath(name), EntryText(target, name, description));
}

bool CShortcut::IsCurrent(const std::string& target, const std::string& name,
                          const std::string& description) const {
    // A missing file compares unequal to any text, so it counts as not current.
    return !m_folder.empty() &&
           ReadTextFile(EntryPath(name)) == EntryText(target, name, description);
}

bool CShortcut::Exists(const std::string& name) const {
    std::error_code error;
    return !m_folder.empty() && std::filesystem::exists(EntryPath(name), error);
}
